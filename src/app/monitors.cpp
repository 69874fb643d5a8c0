#include "app/monitors.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "context/context.hpp"

namespace vellorin {
namespace {

// What an X11 window position can be.
constexpr std::int64_t kMaxPosition = 32767;

std::int64_t to_pixel(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<std::int64_t>(std::round(std::clamp(v, -4.0 * kMaxPosition, 4.0 * kMaxPosition)));
}

std::int32_t to_position(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -kMaxPosition, kMaxPosition));
}

// A rectangle of physical pixels, half-open.
struct Box {
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Box&) const = default;
};

Box box_of(const shell::Monitor& m) {
  return {m.position.x, m.position.y, std::int64_t{m.position.x} + m.size.width,
          std::int64_t{m.position.y} + m.size.height};
}

// The monitor that holds the point, if one does.
const shell::Monitor* holding(const std::vector<shell::Monitor>& monitors, std::int64_t x, std::int64_t y) {
  for (const auto& m : monitors) {
    const Box b = box_of(m);
    if (x >= b.left && x < b.right && y >= b.top && y < b.bottom) return &m;
  }
  return nullptr;
}

// The same monitor among `now`: the one of its name when the name is its own, else the one
// with its rectangle.
const shell::Monitor* same_monitor(const shell::Monitor& was, const std::vector<shell::Monitor>& now) {
  if (!was.name.empty() && std::count_if(now.begin(), now.end(), [&](const auto& m) { return m.name == was.name; }) == 1)
    return &*std::find_if(now.begin(), now.end(), [&](const auto& m) { return m.name == was.name; });
  for (const auto& m : now)
    if (box_of(m) == box_of(was)) return &m;
  return nullptr;
}

// Whether every pixel of `b` lies on one of the monitors (a window across the line between two
// monitors side by side is shown whole).
bool shown_whole(const Box& b, const std::vector<shell::Monitor>& monitors) {
  std::vector<Box> boxes;
  std::vector<std::int64_t> xs{b.left, b.right}, ys{b.top, b.bottom};
  for (const auto& m : monitors) {
    const Box r = box_of(m);
    boxes.push_back(r);
    for (auto x : {r.left, r.right})
      if (x > b.left && x < b.right) xs.push_back(x);
    for (auto y : {r.top, r.bottom})
      if (y > b.top && y < b.bottom) ys.push_back(y);
  }
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  // Each cell between the edges lies on a monitor or on none, whole.
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
      if (xs[i] == xs[i + 1] || ys[j] == ys[j + 1]) continue;
      const bool covered = std::any_of(boxes.begin(), boxes.end(), [&](const Box& r) {
        return xs[i] >= r.left && xs[i + 1] <= r.right && ys[j] >= r.top && ys[j + 1] <= r.bottom;
      });
      if (!covered) return false;
    }
  }
  return true;
}

// Where a span [at, at + length) starts once held within [from, to): moved as little as it
// takes, at `from` when it is longer than the room.
std::int64_t held_within(std::int64_t at, std::int64_t length, std::int64_t from, std::int64_t to) {
  if (length >= to - from) return from;
  return std::clamp(at, from, to - length);
}

// Where a span that lay at `at` in [from, to) lies in [onto_from, onto_to): as far from the
// same edge as it was from the nearer one.
std::int64_t same_edge(std::int64_t at, std::int64_t length, std::int64_t from, std::int64_t to,
                       std::int64_t onto_from, std::int64_t onto_to) {
  const std::int64_t before = at - from, after = to - (at + length);
  return before <= after ? onto_from + before : onto_to - after - length;
}

const shell::WindowDefinition* definition_of(const shell::App& app, std::string_view label) {
  for (const auto& w : app.context().windows)
    if (w.label == label) return &w;
  return nullptr;
}

bool fitted(const shell::Window& overlay, const shell::Monitor& monitor) {
  auto p = overlay.outer_position();
  auto s = overlay.outer_size();
  return p && s && *p == monitor.position && *s == monitor.size;
}

void bring_toolbar_back(shell::App& app, const std::vector<shell::Monitor>& before,
                        const std::vector<shell::Monitor>& now, const shell::Monitor& home) {
  shell::Window* toolbar = app.get_window(kToolbarLabel);
  if (toolbar == nullptr) return;
  auto at = toolbar->outer_position();
  auto size = toolbar->outer_size();
  if (!at || !size) return;
  if (auto to = place_after_change(*at, *size, before, now, home)) (void)toolbar->set_position(*to);
}

void monitors_changed(shell::App& app, std::vector<shell::Monitor>& seen) {
  auto now = app.available_monitors();
  auto home = overlay_monitor(app);
  if (now && home && *home) {
    if (shell::Window* overlay = app.get_window(kOverlayLabel); overlay != nullptr && !fitted(*overlay, **home))
      (void)fit_overlay(*overlay, **home);
    bring_toolbar_back(app, seen, *now, **home);
  }
  if (now) seen = std::move(*now);
  (void)app.emit(kMonitorsChangedEvent, "null");
}

}  // namespace

shell::Result<std::optional<shell::Monitor>> overlay_monitor(shell::App& app) {
  auto primary = app.primary_monitor();
  if (!primary) return shell::fail(std::move(primary.error()));
  if (*primary) return primary;
  auto all = app.available_monitors();
  if (!all) return shell::fail(std::move(all.error()));
  if (all->empty()) return std::optional<shell::Monitor>();
  return std::optional<shell::Monitor>(all->front());
}

shell::Status fit_overlay(shell::Window& overlay, const shell::Monitor& monitor) {
  // The monitor's full rectangle in physical pixels, taken as it is.
  if (auto s = overlay.set_position(monitor.position); !s) return s;
  return overlay.set_size(monitor.size);
}

void place_toolbar_on(shell::App& app, const shell::Monitor& monitor) {
  const shell::WindowDefinition* definition = definition_of(app, kToolbarLabel);
  shell::Window* toolbar = app.get_window(kToolbarLabel);
  if (definition == nullptr || toolbar == nullptr || !definition->x || !definition->y) return;
  const double scale = std::isfinite(monitor.scale_factor) && monitor.scale_factor > 0 ? monitor.scale_factor : 1.0;
  (void)toolbar->set_position({to_position(monitor.position.x + to_pixel(*definition->x * scale)),
                               to_position(monitor.position.y + to_pixel(*definition->y * scale))});
}

std::optional<shell::PhysicalPosition> place_after_change(shell::PhysicalPosition at, shell::PhysicalSize size,
                                                          const std::vector<shell::Monitor>& before,
                                                          const std::vector<shell::Monitor>& now,
                                                          const shell::Monitor& home) {
  const Box window{at.x, at.y, std::int64_t{at.x} + size.width, std::int64_t{at.y} + size.height};
  const std::int64_t w = window.right - window.left, h = window.bottom - window.top;
  Box target = box_of(home);
  std::int64_t x = window.left, y = window.top;
  if (const shell::Monitor* was = holding(before, window.left + w / 2, window.top + h / 2)) {
    const shell::Monitor* still = same_monitor(*was, now);
    if (still != nullptr && box_of(*still) == box_of(*was) && shown_whole(window, now)) return std::nullopt;
    if (still != nullptr) target = box_of(*still);
    const Box from = box_of(*was);
    x = same_edge(window.left, w, from.left, from.right, target.left, target.right);
    y = same_edge(window.top, h, from.top, from.bottom, target.top, target.bottom);
  } else if (shown_whole(window, now)) {
    return std::nullopt;
  }
  x = held_within(x, w, target.left, target.right);
  y = held_within(y, h, target.top, target.bottom);
  if (x == window.left && y == window.top) return std::nullopt;
  return shell::PhysicalPosition{to_position(x), to_position(y)};
}

void follow_monitors(shell::App& app) {
  auto seen = std::make_shared<std::vector<shell::Monitor>>(app.available_monitors().value_or(std::vector<shell::Monitor>{}));
  app.on_monitors_changed([seen](shell::App& app) { monitors_changed(app, *seen); });
}

}  // namespace vellorin
