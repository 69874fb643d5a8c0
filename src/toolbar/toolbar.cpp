/*
 * Carries out the toolbar page's requests on the real toolbar window and reports its geometry
 * back. Every function looks the windows up by label on each call. Numbers from the page pass
 * through to_position or to_logical_size before they reach the shell, and scale factors pass
 * through usable_scale. set_toolbar_frame moves, resizes and raises the window, then calls
 * publish_toolbar_rect. That function maps the strip from toolbar logical pixels to overlay
 * logical pixels through physical screen coordinates and emits the result as JSON built by
 * rect_payload.
 */
#include "toolbar/toolbar.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace vellorin {
namespace {

constexpr std::string_view kToolbar = "toolbar";
constexpr std::string_view kOverlay = "overlay";

// What an X11 window can hold: positions and sizes travel as 16-bit numbers.
constexpr std::int64_t kMaxPosition = 32767;
constexpr double kMaxCoordinate = kMaxPosition;
constexpr double kMaxLogicalSize = 32767;

std::string toolbar_not_found() { return "toolbar window not found"; }
std::string overlay_not_found() { return "overlay window not found"; }
std::string monitor_not_found() { return "monitor not found"; }

// A scale factor that can be multiplied and divided by: 0, negative and non-finite reports
// of the shell are taken as 1.
double usable_scale(double s) { return std::isfinite(s) && s > 0 ? s : 1.0; }

// Only a failure of the shell is passed on; any value it reports is made usable by usable_scale.
shell::Result<double> scale_of(const shell::Window& w) {
  auto s = w.scale_factor();
  if (!s) return shell::fail(std::move(s.error()));
  return usable_scale(*s);
}

// Rounds to the nearest integer (halves away from zero) and holds it within what a window
// position can be; a non-number becomes 0.
std::int32_t to_position(double v) {
  // Example: 12.5 gives 13, -12.5 gives -13, 40000 gives 32767, and an infinity ends at the
  // nearest bound. NaN is caught first because clamp would pass it through unchanged.
  if (std::isnan(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::round(v), -kMaxCoordinate, kMaxCoordinate));
}

double to_logical_size(double v) {
  // Example: 0.3 and any negative size become 1, and 50000 becomes 32767. NaN is caught first
  // because clamp would return it unchanged.
  if (std::isnan(v)) return 1;
  return std::clamp(v, 1.0, kMaxLogicalSize);
}

// A JSON number in its shortest round-trip form; null for what JSON cannot carry.
void append_number(std::string& out, double v) {
  // NaN and the infinities have no spelling in JSON.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[32];
  // Without a format, to_chars gives the shortest text that reads back as the same double, such as
  // "0.1", or "10" for 10.0.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) {
    out += "null";
    return;
  }
  out.append(buf, end);
}

// Example: (10, 4.5, 200, 32) gives {"x":10,"y":4.5,"w":200,"h":32}.
std::string rect_payload(double x, double y, double w, double h) {
  std::string out = "{\"x\":";
  append_number(out, x);
  out += ",\"y\":";
  append_number(out, y);
  out += ",\"w\":";
  append_number(out, w);
  out += ",\"h\":";
  append_number(out, h);
  out += '}';
  return out;
}

// A free distance: below 0 or not a number counts as 0.
double free_room(double v) { return v > 0 ? v : 0; }

}  // namespace

void raise_toolbar_now(shell::App& app) {
  auto* toolbar = app.get_window(kToolbar);
  // Without a native handle there is nothing to raise yet, so the call is skipped.
  if (toolbar == nullptr || !toolbar->native_handle()) return;
  (void)toolbar->raise_topmost_no_activate();
}

void show_focus_toolbar(shell::App& app) {
  if (auto* toolbar = app.get_window(kToolbar)) {
    (void)toolbar->show();
    (void)toolbar->set_focus();
  }
  raise_toolbar_now(app);
}

void toolbar_keyboard(shell::App& app, bool wanted) {
  auto* toolbar = app.get_window(kToolbar);
  if (toolbar == nullptr) return;
  if (wanted) {
    (void)toolbar->note_focus_owner();
    (void)toolbar->set_focus();
  } else {
    (void)toolbar->give_focus_back();
  }
}

shell::Status show_toolbar(shell::App& app) {
  auto* toolbar = app.get_window(kToolbar);
  if (toolbar == nullptr) return shell::fail(toolbar_not_found());
  if (auto s = toolbar->show(); !s) return s;
  raise_toolbar_now(app);
  return {};
}

void toggle_toolbar(shell::App& app) {
  auto* toolbar = app.get_window(kToolbar);
  if (toolbar == nullptr) return;
  auto visible = toolbar->is_visible();
  // When visibility cannot be read, the toolbar counts as hidden and is shown.
  if (visible && *visible) {
    (void)toolbar->hide();
    return;
  }
  (void)toolbar->show();
  raise_toolbar_now(app);
}

shell::Status set_toolbar_frame(shell::App& app, const ToolbarFrame& frame) {
  auto* toolbar = app.get_window(kToolbar);
  if (toolbar == nullptr) return shell::fail(toolbar_not_found());

  // The delta is scaled by the toolbar's factor and added to its physical position. Example: dx -1
  // at scale 1.5 with x at 100 gives 98.5, which rounds to 99. Rounding the delta -1.5 first would
  // give 98.
  if (frame.dx != 0 || frame.dy != 0) {
    auto s = scale_of(*toolbar);
    if (!s) return shell::fail(std::move(s.error()));
    auto p = toolbar->outer_position();
    if (!p) return shell::fail(std::move(p.error()));
    // Rounded on the new absolute coordinate, not on the delta.
    shell::PhysicalPosition target{to_position(frame.dx * *s + p->x), to_position(frame.dy * *s + p->y)};
    if (auto r = toolbar->set_position(target); !r) return r;
  }

  // The size is set on every call, whether or not the window moved.
  if (auto r = toolbar->set_size_logical(to_logical_size(frame.width), to_logical_size(frame.height)); !r) return r;
  raise_toolbar_now(app);
  // Publishing comes last, so the strip is mapped from the position just set.
  return publish_toolbar_rect(app, frame.strip_x, frame.strip_y, frame.strip_w, frame.strip_h);
}

shell::Status publish_strip_rect(shell::App& app, const StripRect& strip) {
  return publish_toolbar_rect(app, strip.x, strip.y, strip.w, strip.h);
}

shell::Status publish_toolbar_rect(shell::App& app, double x, double y, double w, double h) {
  auto* toolbar = app.get_window(kToolbar);
  if (toolbar == nullptr) return shell::fail(toolbar_not_found());
  auto* overlay = app.get_window(kOverlay);
  if (overlay == nullptr) return shell::fail(overlay_not_found());

  // Any failure to read a position or a scale ends the call before anything is emitted.
  auto tp = toolbar->outer_position();
  if (!tp) return shell::fail(std::move(tp.error()));
  auto ts = scale_of(*toolbar);
  if (!ts) return shell::fail(std::move(ts.error()));
  auto op = overlay->outer_position();
  if (!op) return shell::fail(std::move(op.error()));
  auto os = scale_of(*overlay);
  if (!os) return shell::fail(std::move(os.error()));

  // Through physical screen pixels, so that it holds across monitors of different scales.
  const double rx = ((x * *ts + tp->x) - op->x) / *os;
  const double ry = ((y * *ts + tp->y) - op->y) / *os;
  const double rw = (w * *ts) / *os;
  const double rh = (h * *ts) / *os;
  return app.emit(kToolbarRectEvent, rect_payload(rx, ry, rw, rh));
}

shell::Result<ToolbarSpace> toolbar_space(shell::App& app) {
  auto* toolbar = app.get_window(kToolbar);
  if (toolbar == nullptr) return shell::fail(toolbar_not_found());
  auto monitor = toolbar->current_monitor();
  if (!monitor) return shell::fail(std::move(monitor.error()));
  if (!*monitor) return shell::fail(monitor_not_found());
  // Differences are taken in the units the shell reports and then divided by the toolbar's scale.
  // Example: monitor x 0 and width 1920, toolbar x 1800 and width 200, scale 1 gives right -80,
  // held at 0 by free_room.
  const double mx = (*monitor)->position.x, my = (*monitor)->position.y;
  const double mw = (*monitor)->size.width, mh = (*monitor)->size.height;

  auto s = scale_of(*toolbar);
  if (!s) return shell::fail(std::move(s.error()));
  auto p = toolbar->outer_position();
  if (!p) return shell::fail(std::move(p.error()));
  auto size = toolbar->outer_size();
  if (!size) return shell::fail(std::move(size.error()));
  const double tx = p->x, ty = p->y, tw = size->width, th = size->height;

  return ToolbarSpace{
      .left = free_room((tx - mx) / *s),
      .right = free_room(((mw + mx) - tx - tw) / *s),
      .top = free_room((ty - my) / *s),
      .bottom = free_room(((mh + my) - ty - th) / *s),
  };
}

shell::Status center_toolbar_vertically(shell::App& app) {
  auto* toolbar = app.get_window(kToolbar);
  if (toolbar == nullptr) return shell::fail(toolbar_not_found());
  auto monitor = toolbar->current_monitor();
  if (!monitor) return shell::fail(std::move(monitor.error()));
  if (!*monitor) return shell::fail(monitor_not_found());
  const std::int64_t my = (*monitor)->position.y;
  const std::int64_t mh = (*monitor)->size.height;

  auto p = toolbar->outer_position();
  if (!p) return shell::fail(std::move(p.error()));
  auto size = toolbar->outer_size();
  if (!size) return shell::fail(std::move(size.error()));

  // Example: a monitor 1080 high and a toolbar 200 high give spare 880 and y = my + 440. A toolbar
  // taller than the monitor gives spare 0, so y = my. The integer division drops an odd half
  // pixel.
  const std::int64_t spare = std::max<std::int64_t>(0, mh - static_cast<std::int64_t>(size->height));
  const std::int64_t y = std::clamp<std::int64_t>(my + spare / 2, -kMaxPosition, kMaxPosition);
  // Only y changes; p->x is passed back as it was read.
  return toolbar->set_position({p->x, static_cast<std::int32_t>(y)});
}

}  // namespace vellorin
