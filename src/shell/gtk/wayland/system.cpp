#include "shell/gtk/wayland/system.hpp"

#include <cmath>
#include <optional>
#include <string>

#include "shell/gtk/x11/keys.hpp"
#include "shell/wayland/choice.hpp"
#include "shell/wayland/keys.hpp"
#include "shell/wayland/layer.hpp"
#include "shell/wayland/margin_drag.hpp"

namespace vellorin::shell::gtk::wayland {
namespace {

namespace wl = shell::wayland;

class LayerWindowSystem;

class LayerWindow final : public SystemWindow {
 public:
  LayerWindow(WindowHost& host, LayerWindowSystem& system);
  ~LayerWindow() override;

  std::optional<std::uint64_t> handle() const override { return std::nullopt; }

  PhysicalPosition position() const override { return position_; }
  PhysicalPosition inner_position() const override { return position_; }
  PhysicalSize size() const override { return size_; }
  PhysicalSize outer_size() const override { return size_; }
  PhysicalPosition heard_position() const override { return heard_; }
  std::optional<PhysicalPosition> on_screen() const override {
    if (!gtk_widget_get_mapped(widget())) return std::nullopt;
    return position_;
  }
  bool settled() const override { return !drag_ || !drag_->on_its_way(); }
  void answer_as_heard(bool) override {}
  void move(PhysicalPosition position) override;
  void resize(std::int32_t width, std::int32_t height) override;
  void start_drag() override;

  void showing() override;
  void hidden() override {}
  void mapped() override {}
  void configured(const GdkEventConfigure& event) override;
  void state_changed(const GdkEventWindowState&) override {}
  void monitors_changed() override;

  bool kept_above() const override { return above_; }
  void set_kept_above(bool on) override;
  void raise_without_activating() override;

  void focus() override;
  void note_focus_owner() override {}
  void give_focus_back() override;
  void input_changed(bool lets_mouse_through, bool only_where_opaque) override;

  void set_bounding_shape(const cairo_region_t*) override {}
  std::vector<cairo_rectangle_int_t> panels_room() const override { return {}; }

 private:
  GtkWidget* widget() const { return GTK_WIDGET(host_.gtk_window()); }
  std::int32_t scale() const { return std::max(1, gtk_widget_get_scale_factor(widget())); }
  void place(wl::Point at);
  GdkMonitor* monitor() const;
  void ask_margins(wl::Point margins);
  void margins_applied(wl::Point margins);
  void drag_to(double x, double y);
  void end_drag(std::optional<std::pair<double, double>> released_at);
  void heard(PhysicalPosition position);
  static gboolean on_press_cb(GtkWidget*, GdkEventButton*, gpointer self);
  static gboolean on_key_cb(GtkWidget*, GdkEventKey*, gpointer self);
  static gboolean on_motion_cb(GtkWidget*, GdkEventMotion*, gpointer self);
  static gboolean on_release_cb(GtkWidget*, GdkEventButton*, gpointer self);

  WindowHost& host_;
  LayerWindowSystem& system_;
  GtkWidget* view_ = nullptr;  // the window's child, where the presses go
  const bool layered_;
  bool placed_ = false;
  bool above_ = true;
  bool lets_mouse_through_ = false;
  bool only_where_opaque_ = false;
  // Logical pixels: the output corner the window is placed from and its margins from there.
  wl::Point origin_;
  wl::Point margins_;
  PhysicalPosition position_;
  PhysicalPosition heard_;
  bool heard_any_ = false;
  PhysicalSize size_;
  std::optional<PhysicalSize> told_size_;
  // A drag by the grip under way, and where the primary button was last pressed on the window
  // (logical pixels of the window): a drag asked for by the page starts from there, where the
  // pointer may have left meanwhile.
  std::optional<wl::MarginDrag> drag_;
  std::optional<wl::Point> press_;
  bool drag_ending_ = false;
  // Ends with the window: a margin change answered after it is dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class LayerWindowSystem final : public WindowSystem {
 public:
  explicit LayerWindowSystem(GdkDisplay* display) : display_(display) {}

  void prepare(GtkWindow* window, const WindowDefinition& definition) override {
    if (!definition.decorations) wl::make_layer_surface(window, ("vellorin-" + definition.label).c_str());
  }
  std::unique_ptr<SystemWindow> adopt(WindowHost& window) override {
    return std::make_unique<LayerWindow>(window, *this);
  }
  std::optional<PhysicalPosition> pointer_position() override { return std::nullopt; }
  GlobalShortcutService& shortcuts(std::function<void(const Shortcut&, ShortcutState)> on_event) override {
    if (!keys_) keys_ = std::make_unique<wl::KeyShortcuts>(std::move(on_event), &xkb_key_name);
    return *keys_;
  }
  std::optional<std::size_t> stacked_highest(const std::vector<std::uint64_t>&) override { return std::nullopt; }
  void activate(GtkWindow* window) override { gtk_window_present(window); }

  bool key_event(const GdkEventKey& event) { return keys_ && keys_->key_event(event); }

 private:
  GdkDisplay* display_;
  std::unique_ptr<wl::KeyShortcuts> keys_;
};

LayerWindow::LayerWindow(WindowHost& host, LayerWindowSystem& system)
    : host_(host), system_(system), layered_(wl::is_layer_surface(host.gtk_window())) {
  GtkWidget* win = widget();
  view_ = gtk_bin_get_child(GTK_BIN(win));
  g_signal_connect(win, "key-press-event", G_CALLBACK(on_key_cb), this);
  g_signal_connect(win, "key-release-event", G_CALLBACK(on_key_cb), this);
  if (!layered_) return;
  if (view_ != nullptr) g_signal_connect(view_, "button-press-event", G_CALLBACK(on_press_cb), this);
  g_signal_connect(win, "motion-notify-event", G_CALLBACK(on_motion_cb), this);
  g_signal_connect(win, "button-release-event", G_CALLBACK(on_release_cb), this);
}

LayerWindow::~LayerWindow() {
  if (drag_) {
    if (GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget()))) gdk_seat_ungrab(seat);
  }
  g_signal_handlers_disconnect_by_data(widget(), this);
  if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
}

// The host's Moved, once for each place.
void LayerWindow::heard(PhysicalPosition position) {
  if (heard_any_ && heard_ == position) return;
  heard_any_ = true;
  heard_ = position;
  host_.moved(position);
}

// `at` in GDK's logical pixels of the whole desktop: the output that holds it (else the first)
// and the margins from that output's corner.
void LayerWindow::place(wl::Point at) {
  GdkDisplay* d = gtk_widget_get_display(widget());
  GdkMonitor* m = gdk_display_get_monitor_at_point(d, at.x, at.y);
  if (m == nullptr) m = gdk_display_get_monitor(d, 0);
  GdkRectangle area{};
  if (m != nullptr) gdk_monitor_get_geometry(m, &area);
  origin_ = {area.x, area.y};
  margins_ = {at.x - area.x, at.y - area.y};
  wl::place(host_.gtk_window(), m, margins_);
}

GdkMonitor* LayerWindow::monitor() const {
  GdkDisplay* d = gtk_widget_get_display(widget());
  GdkMonitor* m = gdk_display_get_monitor_at_point(d, origin_.x, origin_.y);
  return m != nullptr ? m : gdk_display_get_monitor(d, 0);
}

void LayerWindow::move(PhysicalPosition position) {
  if (!layered_) return;  // the compositor places its normal windows itself
  const std::int32_t s = scale();
  const wl::Point at{position.x / s, position.y / s};
  place(at);
  placed_ = true;
  position_ = {at.x * s, at.y * s};
  // No window manager answers: the window is where the program put it.
  if (gtk_widget_get_visible(widget())) heard(position_);
}

void LayerWindow::resize(std::int32_t width, std::int32_t height) {
  gtk_window_resize(host_.gtk_window(), width, height);
  const std::int32_t s = scale();
  size_ = {static_cast<std::uint32_t>(std::max(0, width) * s), static_cast<std::uint32_t>(std::max(0, height) * s)};
}

void LayerWindow::showing() {
  if (!layered_ || !placed_) return;
  const std::int32_t s = scale();
  place({position_.x / s, position_.y / s});
}

void LayerWindow::monitors_changed() { showing(); }

// A layer surface hears only of its size; it is where the program put it.
void LayerWindow::configured(const GdkEventConfigure& event) {
  if (!gtk_widget_get_visible(widget())) return;
  const std::int32_t s = scale();
  size_ = {static_cast<std::uint32_t>(std::max(0, event.width) * s),
           static_cast<std::uint32_t>(std::max(0, event.height) * s)};
  if (layered_) heard(position_);
  if (told_size_ != size_) {
    told_size_ = size_;
    host_.resized(size_);
  }
}

void LayerWindow::set_kept_above(bool on) {
  above_ = on;
  if (layered_) wl::keep_above(host_.gtk_window(), on);
}

// A layer surface goes on top of the overlay layer only when it comes there from another.
void LayerWindow::raise_without_activating() { set_kept_above(true); }

// A window that takes the mouse only where it shows something (the toolbar) would hold every key
// of the desktop with an exclusive keyboard: it takes the keys on demand only.
void LayerWindow::focus() {
  if (!layered_) {
    gtk_window_present(host_.gtk_window());
    return;
  }
  wl::take_keyboard(host_.gtk_window(), true, !only_where_opaque_);
}

// The compositor gives the keys back to the window that had them when the layer surface lets go
// of them.
void LayerWindow::give_focus_back() {
  if (layered_) wl::take_keyboard(host_.gtk_window(), false);
}

// The keys go back with the mouse; a layer surface's input region goes with its next frame.
void LayerWindow::input_changed(bool lets_mouse_through, bool only_where_opaque) {
  lets_mouse_through_ = lets_mouse_through;
  only_where_opaque_ = only_where_opaque;
  if (!layered_) return;
  if (lets_mouse_through) wl::take_keyboard(host_.gtk_window(), false);
  gtk_widget_queue_draw(widget());
}

// A drag by the grip: the pointer was pressed on the window and is still down. The window
// follows it by its margins, one change on its way at a time (shell/wayland/margin_drag.hpp);
// the pointer is the window's until the button goes up.
void LayerWindow::start_drag() {
  if (!layered_ || drag_) return;
  GtkWidget* win = widget();
  GdkWindow* gw = gtk_widget_get_window(win);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(win));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (gw == nullptr || pointer == nullptr) return;
  double x = 0, y = 0;
  GdkModifierType mask{};
  gdk_window_get_device_position_double(gw, pointer, &x, &y, &mask);
  // The press may already be over when the request arrives: then there is nothing to drag.
  if ((mask & GDK_BUTTON1_MASK) == 0 || !press_) return;
  if (gdk_seat_grab(seat, gw, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr, nullptr) !=
      GDK_GRAB_SUCCESS)
    return;
  // sway tells the pointer during the press relative to where the window was at the press.
  drag_.emplace(*press_, margins_, !wl::session_compositor().kwin);
  drag_ending_ = false;
}

void LayerWindow::drag_to(double x, double y) {
  if (!drag_) return;
  if (auto ask = drag_->moved({int(std::floor(x)), int(std::floor(y))})) ask_margins(*ask);
}

void LayerWindow::ask_margins(wl::Point margins) {
  wl::place(host_.gtk_window(), monitor(), margins);
  margins_ = margins;
  std::weak_ptr<bool> alive = alive_;
  wl::when_applied(host_.gtk_window(), [this, alive, margins] {
    if (alive.lock()) margins_applied(margins);
  });
}

void LayerWindow::margins_applied(wl::Point margins) {
  if (!host_.alive()) return;
  const std::int32_t s = scale();
  position_ = {(origin_.x + margins.x) * s, (origin_.y + margins.y) * s};
  heard(position_);
  if (!drag_) return;
  if (auto next = drag_->applied()) {
    ask_margins(*next);
  } else if (drag_ending_ && !drag_->on_its_way()) {
    drag_.reset();
  }
}

void LayerWindow::end_drag(std::optional<std::pair<double, double>> released_at) {
  if (!drag_ || drag_ending_) return;
  if (released_at) drag_to(released_at->first, released_at->second);
  drag_ending_ = true;
  if (GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget()))) gdk_seat_ungrab(seat);
  if (!drag_->on_its_way()) drag_.reset();
}

gboolean LayerWindow::on_press_cb(GtkWidget* view, GdkEventButton* event, gpointer self) {
  auto* w = static_cast<LayerWindow*>(self);
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
  int ox = 0, oy = 0;
  gtk_widget_translate_coordinates(view, w->widget(), 0, 0, &ox, &oy);
  w->press_ = wl::Point{ox + int(std::floor(event->x)), oy + int(std::floor(event->y))};
  return FALSE;
}

gboolean LayerWindow::on_key_cb(GtkWidget*, GdkEventKey* event, gpointer self) {
  return static_cast<LayerWindow*>(self)->system_.key_event(*event) ? TRUE : FALSE;
}

gboolean LayerWindow::on_motion_cb(GtkWidget*, GdkEventMotion* event, gpointer self) {
  auto* w = static_cast<LayerWindow*>(self);
  if (!w->drag_ || w->drag_ending_) return FALSE;
  // The release may have come before the grab did: the drag ends with the first move without it.
  if ((event->state & GDK_BUTTON1_MASK) == 0) {
    w->end_drag(std::nullopt);
  } else {
    w->drag_to(event->x, event->y);
  }
  return TRUE;
}

gboolean LayerWindow::on_release_cb(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* w = static_cast<LayerWindow*>(self);
  if (!w->drag_ || w->drag_ending_ || event->button != 1) return FALSE;
  w->end_drag(std::make_pair(event->x, event->y));
  return TRUE;
}

}  // namespace

std::unique_ptr<WindowSystem> make_layer_window_system(GdkDisplay* display) {
  return std::make_unique<LayerWindowSystem>(display);
}

}  // namespace vellorin::shell::gtk::wayland
