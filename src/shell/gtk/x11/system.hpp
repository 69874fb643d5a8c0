#pragma once
// The X11 window system (internal to src/shell/gtk/x11): the windows' placement and stacking as
// the X server and the window managers of X11 desktops give them, with the repairs each window
// manager needs.
//  - window.cpp: placement (moves, resizes, a window put back where it was, a move asked for
//    again after a resize, a window kept over the whole monitor it was fitted to), stacking of
//    managed windows (a transient raised above its parent again), the drag, shapes; what it
//    decides is decided in placement.hpp, cover.hpp and restack.hpp, which make no X calls;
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
#include "shell/gtk/x11/cover.hpp"
#include "shell/gtk/x11/placement.hpp"
#include "shell/gtk/x11/restack.hpp"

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
  PhysicalPosition query_position(PhysicalPosition otherwise) const;
  PhysicalSize query_size() const;
  PhysicalSize query_size(PhysicalSize otherwise) const;
  PhysicalPosition ask_position(PhysicalPosition position);
  PhysicalPosition reachable_position(PhysicalPosition position) const;
  void stay_above_own_windows();
  void refit(PhysicalPosition position, PhysicalSize size, bool moving);
  void keep_over_monitor(PhysicalPosition position, PhysicalSize size);
  void leave_fullscreen();
  // The focus and the drag of a window that no window manager manages (unmanaged.cpp).
  void focus_unmanaged();
  void drag_unmanaged(PhysicalPosition pointer);
  void make_taskbar_entry();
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

  Placement placement_;
  bool above_ = false;
  Cover cover_;
  TransientRepair transient_repair_;
  // Focus requests of a window that no window manager manages, counted: one that waits for the
  // keys of a shortcut to be released goes only while no later request or give-back came.
  std::uint64_t focus_requests_ = 0;
  // No window manager manages the window (kept_above_unmanaged); and a drag of it under way:
  // where the pointer and the window were when it began.
  bool unmanaged_ = false;
  bool giving_way_ = false;
  // The task bar's button of a window that no window manager manages (make_taskbar_entry).
  GtkWidget* taskbar_entry_ = nullptr;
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
  DialogGiveWay give_way_;
  guint restack_idle_ = 0;
  guint restack_later_ = 0;
  RestackBudget restack_budget_{10};
};

}  // namespace vellorin::shell::gtk::x11
