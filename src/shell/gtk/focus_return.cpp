// Giving the keyboard focus back: a window that took the focus from another program's window
// (the overlay, when drawing starts) hands it back once it no longer wants it.

#include <algorithm>

#include "shell/gtk/app.hpp"
#include "shell/gtk/x11_focus.hpp"

namespace vellorin::shell::gtk {

Status ShellWindow::note_focus_owner() {
  return call_on_main([this]() -> Status {
    if (auto s = check_alive(); !s) return s;
    if (focus_owner_ != 0) return {};  // the first owner is the one to go back to
    const std::uint64_t owner = x11::focused_window(gdk_display_get_default());
    if (owner == 0 || x11::inside(gdk_display_get_default(), owner, {xid_.load()})) return {};
    focus_owner_ = owner;
    return {};
  });
}

Status ShellWindow::give_focus_back() {
  return call_on_main([this]() -> Status {
    if (auto s = check_alive(); !s) return s;
    const std::uint64_t owner = std::exchange(focus_owner_, 0);
    GdkDisplay* display = gdk_display_get_default();
    if (owner == 0 || !x11::is_viewable(display, owner)) return {};
    // Where the user put the focus meanwhile, it stays.
    std::vector<std::uint64_t> ours;
    for (const auto& w : app_.windows()) {
      if (w->alive() && w->xid_.load() != 0) ours.push_back(w->xid_.load());
    }
    const std::uint64_t now = x11::focused_window(display);
    if (now != 0 && now != owner && !x11::inside(display, now, ours)) return {};
    x11::activate(gtk_widget_get_window(window_.get()), owner);
    return {};
  });
}

}  // namespace vellorin::shell::gtk
