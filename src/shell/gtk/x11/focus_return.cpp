// Giving the keyboard focus back: a window that took the focus from another program's window
// (the overlay, when drawing starts) hands it back once it no longer wants it.

#include <string>
#include <utility>

#include "shell/gtk/x11/focus.hpp"
#include "shell/gtk/x11/system.hpp"

namespace vellorin::shell::gtk::x11 {

void X11Window::note_focus_owner() {
  if (focus_owner_ != 0) return;  // the first owner is the one to go back to
  const std::uint64_t owner = focused_window(gdk_display_get_default());
  if (owner == 0 || inside(gdk_display_get_default(), owner, {xid_})) return;
  focus_owner_ = owner;
}

void X11Window::give_focus_back() {
  const std::uint64_t request = ++focus_requests_;  // one still waiting (focus_unmanaged) goes no more
  const std::uint64_t owner = std::exchange(focus_owner_, 0);
  if (owner == 0) return;
  // As the focus is taken (focus_unmanaged), it goes back once the keys of a shortcut (the one
  // that switched drawing off) are released: a window manager activates a window for the
  // request all the same while they are held, and mutter's then showed none of what it drew.
  X11WindowSystem& system = system_;
  const std::uint64_t serial = serial_;
  system_.when_shortcut_keys_released([&system, serial, request, owner] {
    X11Window* w = system.find(serial);
    if (w == nullptr || !w->host_.alive() || w->focus_requests_ != request) return;
    GdkDisplay* display = gdk_display_get_default();
    if (!is_viewable(display, owner)) return;
    // Where the user put the focus meanwhile, it stays.
    std::vector<std::uint64_t> ours;
    for (X11Window* other : system.windows()) {
      if (other->host_.alive() && other->xid_ != 0) ours.push_back(other->xid_);
    }
    const std::uint64_t now = focused_window(display);
    if (now != 0 && now != owner && !inside(display, now, ours)) return;
    activate(w->gdk_window(), owner);
  });
}

}  // namespace vellorin::shell::gtk::x11
