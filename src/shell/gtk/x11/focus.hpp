#pragma once
// Which window has the keyboard focus, and handing it to another program's window: the X11
// calls behind ShellWindow::note_focus_owner and give_focus_back. Main thread only.

#include <gdk/gdk.h>

#include <cstdint>
#include <vector>

namespace vellorin::shell::gtk::x11 {

// The window that has the keyboard focus: the window manager's active window where it names
// one, else the X input focus; 0 for none (no focus, or the focus follows the pointer).
std::uint64_t focused_window(GdkDisplay* display);
// True when `window` is `ancestor` or lies inside it.
bool inside(GdkDisplay* display, std::uint64_t window, const std::vector<std::uint64_t>& ancestors);
// True when the window still exists and is shown (mapped, and every parent too).
bool is_viewable(GdkDisplay* display, std::uint64_t window);
// Gives `window` the keyboard focus: asked of the window manager as a pager asks it (which
// every window manager honours, also one that keeps programs from taking the focus), with the
// X server's current time; without a window manager that takes such requests, set directly.
// `ours` is the program's window that asks (and most likely has the focus now).
void activate(GdkWindow* ours, std::uint64_t window);
// The same for a window of the program's own.
void activate(GdkWindow* ours);

}  // namespace vellorin::shell::gtk::x11
