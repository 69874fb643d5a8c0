// Giving the keyboard focus back: a window that took the focus from another program's window
// (the overlay, when drawing starts) hands it back once it no longer wants it.

#include <algorithm>
#include <string>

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
    const std::uint64_t request = ++focus_requests_;  // one still waiting (focus_unmanaged) goes no more
    const std::uint64_t owner = std::exchange(focus_owner_, 0);
    if (owner == 0) return {};
    // As the focus is taken (focus_unmanaged), it goes back once the keys of a shortcut (the one
    // that switched drawing off) are released: a window manager activates a window for the
    // request all the same while they are held, and mutter's then showed none of what it drew.
    ShellApp& app = app_;
    const std::string label = definition_.label;
    app_.when_shortcut_keys_released([&app, label, request, owner] {
      ShellWindow* w = app.window_of(label);
      if (w == nullptr || !w->alive() || w->focus_requests_ != request) return;
      GdkDisplay* display = gdk_display_get_default();
      if (!x11::is_viewable(display, owner)) return;
      // Where the user put the focus meanwhile, it stays.
      std::vector<std::uint64_t> ours;
      for (const auto& other : app.windows()) {
        if (other->alive() && other->xid_.load() != 0) ours.push_back(other->xid_.load());
      }
      const std::uint64_t now = x11::focused_window(display);
      if (now != 0 && now != owner && !x11::inside(display, now, ours)) return;
      x11::activate(gtk_widget_get_window(w->window_.get()), owner);
    });
    return {};
  });
}

}  // namespace vellorin::shell::gtk
