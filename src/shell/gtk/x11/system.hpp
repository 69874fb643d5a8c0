#pragma once
// The X11 window system (internal to src/shell/gtk/x11): the windows' placement and stacking as
// the X server and the window managers of X11 desktops give them, with the repairs each window
// manager needs.
//  - window.cpp: placement (moves, resizes, a window put back where it was, a move asked for
//    again after a resize, a window kept over the whole monitor it was fitted to), stacking of
//    managed windows (a transient raised above its parent again), the drag, shapes;
//  - unmanaged.cpp: the undecorated always-on-top windows, which no window manager manages: the
//    program stacks, focuses and moves them itself;
//  - focus_return.cpp: the keyboard focus given back;
//  - x11.cpp, stacking.cpp, focus.cpp: the X11 calls; shortcuts.cpp, keys.cpp: the key grabs.

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "shell/gtk/window_system.hpp"

namespace vellorin::shell::gtk {
class X11ShortcutService;
}

namespace vellorin::shell::gtk::x11 {

class X11WindowSystem;

class X11Window final : public SystemWindow {
 public:
  X11Window(X11WindowSystem& system, WindowHost& host);
  ~X11Window() override;
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  std::optional<std::uint64_t> handle() const override;
  PhysicalPosition position() const override;
  PhysicalPosition inner_position() const override;
  PhysicalSize size() const override;
  PhysicalSize outer_size() const override;
  PhysicalPosition heard_position() const override;
  std::optional<PhysicalPosition> on_screen() const override;
  bool settled() const override;
  void answer_as_heard(bool on) override { place_as_heard_ = on; }
  void move(PhysicalPosition position) override;
  void resize(std::int32_t width, std::int32_t height) override;
  void start_drag() override;
  void showing() override;
  void hidden() override;
  void mapped() override;
  void configured(const GdkEventConfigure& event) override;
  void state_changed(const GdkEventWindowState& event) override;
  void monitors_changed() override;
  bool kept_above() const override { return above_; }
  void set_kept_above(bool on) override;
  void raise_without_activating() override;
  void focus() override;
  void note_focus_owner() override;
  void give_focus_back() override;
  void set_bounding_shape(const cairo_region_t* region) override;
  std::vector<cairo_rectangle_int_t> panels_room() const override;

  // ---- for the window system ----
  WindowHost& host() const { return host_; }
  std::uint64_t serial() const { return serial_; }
  bool unmanaged() const { return unmanaged_; }
  bool shown() const;  // alive and mapped
  GtkWidget* widget() const { return GTK_WIDGET(host_.gtk_window()); }
  GdkWindow* gdk_window() const { return gtk_widget_get_window(widget()); }
  // Taken off the screen for a dialog of the program that it would cover, or back (unmanaged.cpp).
  void give_way(bool off);
  bool giving_way() const { return giving_way_; }
  // The window manager published a new work area; a new stacking order.
  void work_area_changed();
  void stacking_changed();

 private:
  std::int32_t scale() const;
  PhysicalPosition query_position() const;
  PhysicalSize query_size() const;
  void restore_place();
  PhysicalPosition ask_position(PhysicalPosition position);
  PhysicalPosition reachable_position(PhysicalPosition position) const;
  void resized_to(PhysicalSize target);
  void stay_above_own_windows();
  void refit(PhysicalPosition position, PhysicalSize size, bool moving);
  void keep_over_monitor(PhysicalPosition position, PhysicalSize size);
  void forget_cover();
  // The focus and the drag of a window that no window manager manages (unmanaged.cpp).
  void focus_unmanaged();
  void drag_unmanaged(PhysicalPosition pointer);
  void end_drag();
  static gboolean on_drag_motion_cb(GtkWidget*, GdkEventMotion*, gpointer self);
  static gboolean on_drag_release_cb(GtkWidget*, GdkEventButton*, gpointer self);
  static void on_exposed(void* self, int x, int y, int width, int height);

  X11WindowSystem& system_;
  WindowHost& host_;
  const WindowDefinition& definition_;
  std::uint64_t serial_;
  // The X window, set once realized.
  std::uint64_t xid_ = 0;
  // The window that had the keyboard focus before this one took it (note_focus_owner), or 0.
  std::uint64_t focus_owner_ = 0;

  // The last position and size known, physical; a requested change stays "pending" until
  // the window system confirms a configuration.
  PhysicalPosition position_;
  PhysicalSize size_;
  std::optional<PhysicalPosition> pending_position_;
  std::optional<PhysicalSize> pending_size_;
  std::optional<PhysicalPosition> reported_position_;
  std::optional<PhysicalSize> reported_size_;
  // The position is the window's own (given, set, or where it was while shown): it goes
  // back there when it is shown again.
  bool placed_ = false;
  // The last move asked for while shown, until the window system answers or a resize
  // follows; and a move that is asked for again once a resize that followed it is done.
  std::optional<PhysicalPosition> last_move_;
  struct MoveAgain {
    PhysicalPosition position;
    PhysicalSize size;
  };
  std::optional<MoveAgain> move_again_;
  // Where a window that is shown again was put back, until the window system has it there.
  // A window manager now and then maps it at a place of its own choosing all the same (kwin
  // in the screen's corner): it is then asked once more.
  std::optional<PhysicalPosition> shown_at_;
  bool shown_at_asked_again_ = false;
  bool above_ = false;
  // The monitor whose whole rectangle the window was given (the overlay's), and whether the
  // window manager was asked to keep it there as that monitor's fullscreen window, after it
  // had kept the window out of a panel's room (see keep_over_monitor).
  std::optional<int> fitted_monitor_;
  bool covering_ = false;
  // Restacks above its parent since it was last seen there (stacking_changed).
  int restacks_below_parent_ = 0;
  // Focus requests of a window that no window manager manages, counted: one that waits for the
  // keys of a shortcut to be released goes only while no later request or give-back came.
  std::uint64_t focus_requests_ = 0;
  // No window manager manages the window (kept_above_unmanaged); and a drag of it under way:
  // where the pointer and the window were when it began.
  bool unmanaged_ = false;
  bool giving_way_ = false;
  struct Drag {
    PhysicalPosition pointer;
    PhysicalPosition window;
  };
  std::optional<Drag> drag_;
  bool place_as_heard_ = false;
};

class X11WindowSystem final : public WindowSystem {
 public:
  explicit X11WindowSystem(GdkDisplay* display);
  ~X11WindowSystem() override;

  std::unique_ptr<SystemWindow> adopt(WindowHost& window) override;
  std::optional<PhysicalPosition> pointer_position() override;
  GlobalShortcutService& shortcuts(std::function<void(const Shortcut&, ShortcutState)> on_event) override;
  std::optional<std::size_t> stacked_highest(const std::vector<std::uint64_t>& windows) override;
  void activate(GtkWindow* window) override;

  // ---- for the windows ----
  GdkDisplay* display() const { return display_; }
  // The windows in the order they were made.
  const std::vector<X11Window*>& windows() const { return windows_; }
  // The window of this serial, while it exists.
  X11Window* find(std::uint64_t serial) const;
  std::uint64_t next_serial() { return ++serials_; }
  void forget(X11Window* window);
  // An undecorated always-on-top window is one that no window manager manages, kept above the
  // others by the program itself (unmanaged.cpp).
  static bool kept_above_unmanaged(const WindowDefinition& definition);
  // The windows that no window manager manages go back above the managed ones, soon, or now
  // (unmanaged.cpp).
  void restack_soon();
  void keep_unmanaged_above();
  // Runs `fn` once no key of a system-wide shortcut is held (X11ShortcutService).
  void when_shortcut_keys_released(std::function<void()> fn);

 private:
  GdkDisplay* display_;
  std::vector<X11Window*> windows_;
  std::uint64_t serials_ = 0;
  std::unique_ptr<X11ShortcutService> shortcuts_;
  // The dialog (its frame) that the windows were last put below, and whether the window manager
  // put it back beneath them since (then they give way to it while it is shown).
  std::uint64_t dialog_restacked_ = 0;
  bool dialog_kept_below_ = false;
  guint restack_idle_ = 0;
  guint restack_later_ = 0;
  gint64 restack_second_us_ = 0;
  int restacks_this_second_ = 0;
};

}  // namespace vellorin::shell::gtk::x11
