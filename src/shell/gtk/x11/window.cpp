// The windows on X11: placement and stacking as the X server and the window managers give them.

#include <algorithm>

#include "shell/gtk/text.hpp"
#include "shell/gtk/monitor.hpp"
#include "shell/gtk/x11/stacking.hpp"
#include "shell/gtk/x11/system.hpp"
#include "shell/gtk/x11/x11.hpp"

namespace vellorin::shell::gtk::x11 {
namespace {

GdkDisplay* default_display() { return gdk_display_get_default(); }

// Where a window just realized is: where its definition puts it (its own place), else where GTK
// made it (the window manager chooses).
Placement first_placement(WindowHost& host) {
  const WindowDefinition& definition = host.definition();
  GtkWidget* win = GTK_WIDGET(host.gtk_window());
  const std::int32_t s = std::max(1, gtk_widget_get_scale_factor(win));
  const PhysicalSize size{static_cast<std::uint32_t>(clamp_size(definition.width) * s),
                          static_cast<std::uint32_t>(clamp_size(definition.height) * s)};
  if (definition.x && definition.y)
    return Placement({clamp_position(*definition.x) * s, clamp_position(*definition.y) * s}, size, true);
  return Placement(root_position(gtk_widget_get_window(win)).value_or(PhysicalPosition{}), size, false);
}

std::vector<Monitor> monitors_now() {
  std::vector<Monitor> out;
  GdkDisplay* d = default_display();
  if (d == nullptr) return out;
  GdkMonitor* primary = gdk_display_get_primary_monitor(d);
  const int n = gdk_display_get_n_monitors(d);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(d, i);
    // A gap keeps the indices those of GDK's monitors; it matches no rectangle.
    out.push_back(m != nullptr ? to_monitor(m, primary) : Monitor{"", {INT32_MIN, INT32_MIN}, {}, 1.0, false});
  }
  return out;
}

GdkMonitor* gdk_monitor(std::optional<int> index) {
  GdkDisplay* d = default_display();
  return d != nullptr && index ? gdk_display_get_monitor(d, *index) : nullptr;
}

}  // namespace

X11Window::X11Window(X11WindowSystem& system, WindowHost& host)
    : system_(system),
      host_(host),
      definition_(host.definition()),
      serial_(system.next_serial()),
      placement_(first_placement(host)) {
  GtkWidget* win = widget();
  above_ = definition_.always_on_top;
  unmanaged_ = X11WindowSystem::kept_above_unmanaged(definition_);
  if (unmanaged_) {
    gdk_window_set_override_redirect(gdk_window(), TRUE);
    if (!definition_.skip_taskbar) make_taskbar_entry();
    g_signal_connect(win, "motion-notify-event", G_CALLBACK(on_drag_motion_cb), this);
    g_signal_connect(win, "button-release-event", G_CALLBACK(on_drag_release_cb), this);
  }
  // A realized top-level keeps its X window for life, so any thread may read its id.
  xid_ = window_id(gdk_window());
  if (definition_.transparent) watch_exposures(gdk_window(), &X11Window::on_exposed, this);
}

X11Window::~X11Window() {
  system_.forget(this);
  if (host_.alive()) {
    unwatch_exposures(gdk_window());
    g_signal_handlers_disconnect_by_data(widget(), this);
  }
  end_drag();
  if (taskbar_entry_ != nullptr) {
    g_signal_handlers_disconnect_by_data(taskbar_entry_, this);
    gtk_widget_destroy(taskbar_entry_);
  }
}

std::optional<std::uint64_t> X11Window::handle() const {
  if (xid_ == 0) return std::nullopt;
  return xid_;
}

bool X11Window::shown() const { return host_.alive() && gtk_widget_get_mapped(widget()); }

std::int32_t X11Window::scale() const {
  if (!host_.alive()) return 1;
  return std::max(1, gtk_widget_get_scale_factor(widget()));
}

void X11Window::on_exposed(void* self, int x, int y, int width, int height) {
  static_cast<X11Window*>(self)->host_.exposed(x, y, width, height);
}

// ---- where the window is ----

PhysicalPosition X11Window::query_position() const { return query_position(placement_.position()); }

// Where the window is, or is about to be: `otherwise` where the window system does not say.
PhysicalPosition X11Window::query_position(PhysicalPosition otherwise) const {
  if (const auto& pending = placement_.pending_position()) return *pending;
  GtkWidget* win = widget();
  if (gtk_widget_get_mapped(win) && !place_as_heard_) {
    GdkWindow* gw = gtk_widget_get_window(win);
    if (definition_.decorations) {
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gw, &frame);
      return {frame.x * scale(), frame.y * scale()};
    }
    if (auto p = root_position(gw)) return *p;
  }
  return otherwise;
}

PhysicalSize X11Window::query_size() const { return query_size(placement_.size()); }

PhysicalSize X11Window::query_size(PhysicalSize otherwise) const {
  if (const auto& pending = placement_.pending_size()) return *pending;
  GtkWidget* win = widget();
  if (gtk_widget_get_mapped(win)) {
    if (auto s = window_size(gtk_widget_get_window(win))) return *s;
  }
  return otherwise;
}

PhysicalPosition X11Window::position() const { return query_position(); }

PhysicalPosition X11Window::inner_position() const {
  if (!definition_.decorations || placement_.pending_position() || !gtk_widget_get_mapped(widget()))
    return query_position();
  if (auto p = root_position(gdk_window())) return *p;
  return query_position();
}

PhysicalSize X11Window::size() const { return query_size(); }

PhysicalSize X11Window::outer_size() const {
  PhysicalSize inner = query_size();
  if (definition_.decorations && !placement_.pending_size() && gtk_widget_get_mapped(widget())) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window(), &frame);
    return PhysicalSize{static_cast<std::uint32_t>(std::max(0, frame.width) * scale()),
                        static_cast<std::uint32_t>(std::max(0, frame.height) * scale())};
  }
  return inner;
}

PhysicalPosition X11Window::heard_position() const { return placement_.heard_position(); }

std::optional<PhysicalPosition> X11Window::on_screen() const {
  if (!gtk_widget_get_mapped(widget())) return std::nullopt;
  return root_position(gdk_window());
}

bool X11Window::settled() const { return placement_.settled(); }

// ---- showing ----

// A window manager places a window that is mapped again as it places a new one: it is asked
// for its place before it is mapped (Placement::showing).
void X11Window::showing() {
  if (cover_.uncover()) leave_fullscreen();
  if (auto at = placement_.showing()) ask_position(*at);
}

void X11Window::hidden() {
  end_drag();
  giving_way_ = false;  // shown again, it is mapped
  placement_.hidden();
}

void X11Window::mapped() {
  // Once the window is on the screen: if the window manager did not put it where it was asked
  // to, it is asked again (the configuration that follows tells whether it listened).
  if (placement_.showing_again()) {
    std::optional<PhysicalPosition> now = definition_.decorations ? std::nullopt : root_position(gdk_window());
    if (auto again = placement_.mapped(now)) ask_position(*again);
  }
  // A window manager puts a window that is mapped on top of its layer, also above a shown
  // window that is its transient (openbox does): those are raised above it again, once it is on
  // the screen. The toolbar stays above an overlay that is shown after it.
  if (unmanaged_) {
    system_.keep_unmanaged_above();
    return;
  }
  for (X11Window* other : system_.windows()) {
    if (other == this || !other->host_.alive() ||
        gtk_window_get_transient_for(other->host_.gtk_window()) != host_.gtk_window())
      continue;
    other->transient_repair_.reset();
    if (gtk_widget_get_mapped(other->widget())) raise_without_focus(other->gdk_window());
  }
}

// A window manager may lift a window that was just mapped, or one that takes the focus, only
// after its map reached us (openbox on a busy machine), and leave its shown transient below it:
// the transient goes above it again whenever the window manager's stacking says so. One that
// answers every restack with its own order gets a few tries, not an endless exchange.
void X11Window::stacking_changed() {
  if (unmanaged_ || !host_.alive() || !gtk_widget_get_mapped(widget())) return;
  GtkWindow* parent = gtk_window_get_transient_for(host_.gtk_window());
  if (parent == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(parent))) return;
  GdkWindow* own = gdk_window();
  const auto below = stacked_below(gdk_window_get_screen(own), window_id(own),
                                   window_id(gtk_widget_get_window(GTK_WIDGET(parent))));
  if (transient_repair_.stacking(below)) raise_without_focus(own);
}

void X11Window::focus() {
  if (unmanaged_) {
    focus_unmanaged();
    system_.keep_unmanaged_above();
    return;
  }
  GdkWindow* gw = gdk_window();
  gtk_window_present_with_time(host_.gtk_window(), gw != nullptr ? server_time(gw) : GDK_CURRENT_TIME);
}

// ---- moves and resizes ----

// GTK places a window on whole logical pixels: a physical position between two of them (at
// scale 2, an odd one) is asked of the X server as it is, once the window is on the screen. A
// framed window is placed by its frame, which GTK knows and the X server does not.
PhysicalPosition X11Window::reachable_position(PhysicalPosition position) const {
  const std::int32_t s = scale();
  const std::int32_t x = clamp_position(std::int64_t(position.x) / s);
  const std::int32_t y = clamp_position(std::int64_t(position.y) / s);
  if (definition_.decorations || s == 1) return {x * s, y * s};
  return {clamp_position(std::int64_t(position.x)), clamp_position(std::int64_t(position.y))};
}

PhysicalPosition X11Window::ask_position(PhysicalPosition position) {
  const std::int32_t s = scale();
  const std::int32_t x = clamp_position(std::int64_t(position.x) / s);
  const std::int32_t y = clamp_position(std::int64_t(position.y) / s);
  gtk_window_move(host_.gtk_window(), x, y);
  const PhysicalPosition target = reachable_position(position);
  if (target != PhysicalPosition{x * s, y * s} && gtk_widget_get_mapped(widget())) {
    move_physical(gdk_window(), target);
  }
  return target;
}

void X11Window::move(PhysicalPosition position) {
  refit(reachable_position(position), placement_.size(), true);
  const PhysicalPosition target = ask_position(position);
  const bool shown = gtk_widget_get_mapped(widget());
  placement_.moved_to(target, shown, shown ? query_position(target) : target);
}

void X11Window::resize(std::int32_t width, std::int32_t height) {
  const std::int32_t s = scale();
  const PhysicalSize target{static_cast<std::uint32_t>(width * s), static_cast<std::uint32_t>(height * s)};
  refit(placement_.position(), target, false);
  if (!definition_.resizable) gtk_widget_set_size_request(widget(), width, height);
  gtk_window_resize(host_.gtk_window(), width, height);
  const bool shown = gtk_widget_get_mapped(widget());
  placement_.resized_to(target, shown, shown ? query_size(target) : target);
}

void X11Window::configured(const GdkEventConfigure& event) {
  // A hidden window is where it was last shown: the window manager letting go of it may
  // report it anywhere.
  if (!gtk_widget_get_visible(widget())) return;
  std::int32_t s = scale();
  GdkWindow* gw = gdk_window();
  PhysicalPosition pos = root_position(gw).value_or(PhysicalPosition{event.x * s, event.y * s});
  if (definition_.decorations) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gw, &frame);
    pos = {frame.x * s, frame.y * s};
  }
  PhysicalSize size = window_size(gw).value_or(PhysicalSize{static_cast<std::uint32_t>(std::max(0, event.width) * s),
                                                            static_cast<std::uint32_t>(std::max(0, event.height) * s)});
  const Placement::Answer answer = placement_.configured(pos, size);
  if (answer.ask_again) ask_position(*answer.ask_again);
  if (answer.move_again) gtk_window_move(host_.gtk_window(), answer.move_again->x / s, answer.move_again->y / s);
  if (answer.moved) host_.moved(*answer.moved);
  if (answer.resized) host_.resized(*answer.resized);
  if (answer.at_rest) keep_over_monitor(pos, size);
}

void X11Window::state_changed(const GdkEventWindowState& event) {
  GdkWindowState st = event.new_window_state;
  // A fullscreen window's state may leave out "above" where the window keeps its layer
  // (xfwm4; see refit): that says nothing of the window's always-on-top setting.
  const bool covering = cover_.covering() && (st & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  // Nor does it for a window that no window manager manages, whose state is the program's own
  // (mutter writes its own view of such a window's state, without "above").
  if ((event.changed_mask & GDK_WINDOW_STATE_ABOVE) != 0 && !covering && !unmanaged_) {
    above_ = (st & GDK_WINDOW_STATE_ABOVE) != 0;
  }
}

void X11Window::start_drag() {
  if (!gtk_widget_get_mapped(widget())) return;
  placement_.dragged();
  GdkDisplay* d = default_display();
  // The press may already be over when the request arrives: then there is nothing to drag.
  if (!primary_button_down(d)) return;
  auto pointer = pointer_position(d);
  if (!pointer) return;
  if (unmanaged_) {
    drag_unmanaged(*pointer);
    return;
  }
  std::int32_t s = scale();
  gtk_window_begin_move_drag(host_.gtk_window(), 1, pointer->x / s, pointer->y / s, gtk_get_current_event_time());
}

// ---- a window given a monitor's whole rectangle ----

// The window given a monitor's whole rectangle (the overlay) covers all of it, the panels' room
// included; cover.hpp says how and why. refit runs before each move or resize that the program
// asks for, with the rectangle the window is to have; keep_over_monitor once the window manager's
// answer leaves nothing of the program's own on its way. xfwm4 keeps a window that was
// always-on-top before it became fullscreen in that layer, but lists "fullscreen" instead of
// "above" in its state (state_changed).
void X11Window::refit(PhysicalPosition position, PhysicalSize size, bool moving) {
  if (definition_.decorations) return;
  if (cover_.refit(monitors_now(), position, size, moving)) leave_fullscreen();
}

void X11Window::keep_over_monitor(PhysicalPosition position, PhysicalSize size) {
  // No window manager moves a window it does not manage.
  if (definition_.decorations || unmanaged_ || !cover_.fitted() || cover_.covering()) return;
  std::optional<MonitorArea> area;
  if (GdkMonitor* m = gdk_monitor(cover_.fitted())) {
    const Monitor whole = to_monitor(m, gdk_display_get_primary_monitor(default_display()));
    GdkRectangle work{};
    gdk_monitor_get_workarea(m, &work);
    const auto s = static_cast<std::int32_t>(whole.scale_factor);
    area = MonitorArea{whole, {work.x * s, work.y * s}};
  }
  if (!cover_.keep_over(area, position, size)) return;
  gtk_window_fullscreen_on_monitor(host_.gtk_window(), gtk_widget_get_screen(widget()), *cover_.fitted());
  // A panel that pushed it away came after it, and lies above it where both share a layer
  // (kwin): it goes back on top, its transients (the toolbar) with it.
  if (above_) raise_without_focus(gdk_window());
}

void X11Window::monitors_changed() {
  if (!host_.alive() || !cover_.fitted()) return;
  std::optional<Monitor> now;
  if (GdkMonitor* m = gdk_monitor(cover_.fitted()))
    now = to_monitor(m, gdk_display_get_primary_monitor(default_display()));
  if (cover_.monitors_changed(now, placement_.position(), placement_.size())) leave_fullscreen();
}

// A panel that starts (or starts again) while the window covers its monitor may come above
// it without moving it: metacity stacks a new always-on-top dock above the always-on-top
// windows already there. The window manager publishes a new work area for the panel's room
// once it has taken the panel in, and the window goes back on top then, its transients (the
// toolbar) with it.
void X11Window::work_area_changed() {
  if (!host_.alive()) return;
  host_.panels_changed();
  if (!cover_.fitted() || !above_ || definition_.decorations || unmanaged_) return;
  if (!gtk_widget_get_mapped(widget())) return;
  raise_without_focus(gdk_window());
}

// The window is no monitor's fullscreen window any more. GTK would map it again as one (and
// xfwm4 then no longer keeps it always-on-top): it maps as it was made, and is made the
// monitor's fullscreen window again only if the window manager moves it off once more.
void X11Window::leave_fullscreen() {
  gtk_window_unfullscreen(host_.gtk_window());
  gtk_window_set_keep_above(host_.gtk_window(), above_);
}

// ---- stacking ----

void X11Window::set_kept_above(bool on) {
  gtk_window_set_keep_above(host_.gtk_window(), on);
  above_ = on;
  if (unmanaged_) {
    if (gtk_widget_get_mapped(widget())) set_state_above(gdk_window(), on);
    system_.keep_unmanaged_above();
  }
}

void X11Window::raise_without_activating() {
  gtk_window_set_keep_above(host_.gtk_window(), TRUE);
  above_ = true;
  stay_above_own_windows();
  if (unmanaged_) {
    if (gtk_widget_get_mapped(widget())) set_state_above(gdk_window(), true);
    system_.keep_unmanaged_above();
    return;
  }
  if (gtk_widget_get_mapped(widget())) raise_without_focus(gdk_window());
}

// A raise alone does not keep a window above the program's other always-on-top windows: a
// window manager orders the windows of one layer as it likes, activating one brings it to the
// top of its layer, and some lift a focused window that fills the screen into a layer of its
// own above every always-on-top window (openbox), where no restack reaches. What they all keep
// to is a transient: stacked above its parent, in the parent's layer, and not focused for it.
// So the raised window becomes the transient of the program's first other always-on-top
// window (for the toolbar, the overlay), once; it keeps that parent afterwards.
void X11Window::stay_above_own_windows() {
  GtkWindow* self = host_.gtk_window();
  if (gtk_window_get_transient_for(self) != nullptr) return;
  for (X11Window* other : system_.windows()) {
    if (other == this || !other->host_.alive() || !other->above_) continue;
    if (gtk_window_get_transient_for(other->host_.gtk_window()) == self) continue;  // no loops
    gtk_window_set_transient_for(self, other->host_.gtk_window());
    return;
  }
}

// ---- shapes ----

void X11Window::set_bounding_shape(const cairo_region_t* region) { x11::set_bounding_shape(gdk_window(), region); }

std::vector<cairo_rectangle_int_t> X11Window::panels_room() const {
  GdkWindow* gw = gdk_window();
  const auto origin = gw != nullptr ? root_position(gw) : std::nullopt;
  if (!origin) return {};
  std::vector<cairo_rectangle_int_t> out = reserved_room(gtk_widget_get_screen(widget()));
  for (auto& r : out) {
    r.x -= origin->x;
    r.y -= origin->y;
  }
  return out;
}

}  // namespace vellorin::shell::gtk::x11
