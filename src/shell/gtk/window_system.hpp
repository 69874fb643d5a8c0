#pragma once
// The window system under the gtk backend's windows: what GTK leaves to the window system, and the
// repairs each window system (and each of its window managers) needs, behind one interface.
//
// The gtk backend (this folder) keeps what is GTK and WebKit: the web view and its page host
// (bridge, listeners, held events, crash budget), the transparent surface (picture, damage,
// opaque and input regions), tray, dialogs and the main loop. What it asks of the window system
// is here, and nothing here names a type of one window system:
//  - placement: where a window is and is about to be, the moves and resizes it is asked for, and
//    the window system's answers turned into the window's Moved and Resized events once each
//    (WindowHost::moved, resized); a window shown again goes back where it was, a window given a
//    monitor's whole rectangle keeps all of it;
//  - stacking: kept above the others, raised without being activated, the program's windows in
//    their order (a window above the one it is transient for), the program's dialogs above them;
//  - the keyboard focus taken where the program asks for it, and given back to the window that had
//    it before;
//  - the shapes as the window system applies them (the bounding shape, which hides what a window
//    without a compositing manager would show black) and the room the desktop's panels reserve,
//    which the window's input shape spares (the input shape itself is GTK's);
//  - what the window system says of the screen: exposed pixels, a new work area, the pointer;
//  - the system-wide key grabs.
// The screen's pixels (captures, the window walk) are the platform's display (src/platform).
//
// An implementation lives in a folder named after its window system, beside this file: x11/
// (through GDK's X11 backend: Xlib calls, override-redirect windows, the window managers'
// repairs) and wayland/ (a compositor's layer surfaces: placement by margins from an output's
// corner, stacking by layer, input regions with the frames), and make_window_system chooses by
// GDK's display.
//
// Threads: main thread only, except SystemWindow::handle.

#include <cairo.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/shell.hpp"

namespace vellorin::shell::gtk {

// A window of the gtk backend as its window system sees it: ShellWindow. The window system calls
// these; the window stays the GTK window's owner.
class WindowHost {
 public:
  // The window's GTK window, realized; valid while alive().
  virtual GtkWindow* gtk_window() const = 0;
  virtual const WindowDefinition& definition() const = 0;
  virtual bool alive() const = 0;
  // The window is somewhere else now, or has another size, as the window system says (each
  // place and size once).
  virtual void moved(PhysicalPosition position) = 0;
  virtual void resized(PhysicalSize size) = 0;
  // These pixels of the window (physical, from its top-left corner) lost what they showed.
  virtual void exposed(int x, int y, int width, int height) = 0;
  // The room that the desktop's panels reserve changed (SystemWindow::panels_room).
  virtual void panels_changed() = 0;

 protected:
  ~WindowHost() = default;
};

// One window in its window system. Made by WindowSystem::adopt once the GTK window is realized;
// gone before the GTK window is.
class SystemWindow {
 public:
  virtual ~SystemWindow() = default;

  // The window system's id of the window (an X11 window), if it has one. Any thread.
  virtual std::optional<std::uint64_t> handle() const = 0;

  // ---- placement (physical pixels) ----
  // Where the window (its frame, if framed) is, or is about to be once a move on its way is done.
  virtual PhysicalPosition position() const = 0;
  // Where its contents are: below and beside its frame.
  virtual PhysicalPosition inner_position() const = 0;
  // Its contents' size, or the size it is about to have; and with its frame.
  virtual PhysicalSize size() const = 0;
  virtual PhysicalSize outer_size() const = 0;
  // Where the window system last said the window is (its last Moved).
  virtual PhysicalPosition heard_position() const = 0;
  // Where its top-left pixel is on the screen now, while it is shown.
  virtual std::optional<PhysicalPosition> on_screen() const = 0;
  // No move or resize that was asked for is still on its way.
  virtual bool settled() const = 0;
  // While on, position() answers where the window system last said the window is, not where it
  // has it now (a window manager may have moved it already for a change not yet heard of).
  virtual void answer_as_heard(bool on) = 0;
  virtual void move(PhysicalPosition position) = 0;
  // The new size in GDK's logical pixels (the window's request, for one that cannot be resized).
  virtual void resize(std::int32_t width, std::int32_t height) = 0;
  // The window user's drag of the window, by the primary button held down now.
  virtual void start_drag() = 0;

  // ---- what the window goes through ----
  // It is about to be shown, from hidden; it was hidden.
  virtual void showing() = 0;
  virtual void hidden() = 0;
  // It is on the screen (GTK's map-event).
  virtual void mapped() = 0;
  // GTK's configure-event and window-state-event of the window.
  virtual void configured(const GdkEventConfigure& event) = 0;
  virtual void state_changed(const GdkEventWindowState& event) = 0;
  // The monitors changed (GDK's news).
  virtual void monitors_changed() = 0;

  // ---- stacking ----
  // Kept above every window that is not kept above (the always-on-top setting).
  virtual bool kept_above() const = 0;
  virtual void set_kept_above(bool on) = 0;
  // To the top of the kept-above windows, without being activated, moved, resized or shown.
  virtual void raise_without_activating() = 0;

  // ---- the keyboard focus ----
  // Takes the focus; the window is shown.
  virtual void focus() = 0;
  // As Window::note_focus_owner and give_focus_back (src/shell/shell.hpp).
  virtual void note_focus_owner() = 0;
  virtual void give_focus_back() = 0;

  // The window lets the mouse through everywhere (`lets_mouse_through`), or takes it only where
  // it shows something (`only_where_opaque`), or everywhere; GTK has its input shape already.
  virtual void input_changed(bool lets_mouse_through, bool only_where_opaque) {
    (void)lets_mouse_through;
    (void)only_where_opaque;
  }

  // ---- shapes ----
  // Only `region` of the window (device pixels) is shown and takes the mouse; nullptr: all of it.
  // GTK does not hear of it and still paints the whole window.
  virtual void set_bounding_shape(const cairo_region_t* region) = 0;
  // The room that the desktop's panels reserve, where it lies over the window: rectangles in the
  // window's physical pixels from its top-left corner (may reach beyond the window).
  virtual std::vector<cairo_rectangle_int_t> panels_room() const = 0;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // What the window system makes of the window before GTK realizes it (a Wayland layer surface).
  virtual void prepare(GtkWindow* window, const WindowDefinition& definition) {
    (void)window;
    (void)definition;
  }
  // The window's part in the window system, for the window's life.
  virtual std::unique_ptr<SystemWindow> adopt(WindowHost& window) = 0;
  // The pointer on the screen, physical pixels; none where the window system does not say.
  virtual std::optional<PhysicalPosition> pointer_position() = 0;
  // The system-wide shortcuts, made at the first call; `on_event` runs on the main thread.
  virtual GlobalShortcutService& shortcuts(std::function<void(const Shortcut&, ShortcutState)> on_event) = 0;
  // Which of the windows (by handle) lies highest on the screen, as an index into them; none when
  // the window system does not say.
  virtual std::optional<std::size_t> stacked_highest(const std::vector<std::uint64_t>& windows) = 0;
  // Gives the keyboard focus to one of the program's windows that is no SystemWindow (a dialog),
  // as the user's own choice.
  virtual void activate(GtkWindow* window) = 0;
};

// The window system of GDK's display, or an error text when the program cannot run on it.
// `lost` runs with the display's name when the connection to the display breaks, and must not
// return.
Result<std::unique_ptr<WindowSystem>> make_window_system(GdkDisplay* display, void (*lost)(const char* display_name));

}  // namespace vellorin::shell::gtk
