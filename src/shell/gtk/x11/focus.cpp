#include "shell/gtk/x11/focus.hpp"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
// Xlib comes in through gdkx.h; from here on "Status" is Xlib's macro.

#include <algorithm>

namespace vellorin::shell::gtk::x11 {
namespace {

bool is_x11_display(GdkDisplay* display) { return display != nullptr && GDK_IS_X11_DISPLAY(display); }

bool supports(GdkDisplay* display, const char* hint) {
  return gdk_x11_screen_supports_net_wm_hint(gdk_display_get_default_screen(display),
                                             gdk_atom_intern_static_string(hint));
}

// The window named by the root window's _NET_ACTIVE_WINDOW, 0 when none.
::Window active_window(GdkDisplay* display) {
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  int status = XGetWindowProperty(dpy, DefaultRootWindow(dpy),
                                  gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW"), 0, 1, False,
                                  XA_WINDOW, &type, &format, &count, &after, &data);
  int err = gdk_x11_display_error_trap_pop(display);
  ::Window active = 0;
  if (status == Success && err == 0 && type == XA_WINDOW && format == 32 && count == 1 && data != nullptr) {
    active = static_cast<::Window>(reinterpret_cast<unsigned long*>(data)[0]);
  }
  if (data != nullptr) XFree(data);
  return active;
}

// Whether the window takes the keyboard focus when it is given it (the input field of its
// WM_HINTS; a window without them takes it).
bool takes_focus(GdkDisplay* display, std::uint64_t window) {
  gdk_x11_display_error_trap_push(display);
  XWMHints* hints = XGetWMHints(GDK_DISPLAY_XDISPLAY(display), static_cast<::Window>(window));
  gdk_x11_display_error_trap_pop_ignored(display);
  const bool takes = hints == nullptr || (hints->flags & InputHint) == 0 || hints->input != 0;
  if (hints != nullptr) XFree(hints);
  return takes;
}

}  // namespace

std::uint64_t focused_window(GdkDisplay* display) {
  if (!is_x11_display(display)) return 0;
  if (supports(display, "_NET_ACTIVE_WINDOW")) {
    if (::Window active = active_window(display); active != 0) return active;
  }
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  ::Window focus = 0;
  int revert = 0;
  gdk_x11_display_error_trap_push(display);
  XGetInputFocus(dpy, &focus, &revert);
  int err = gdk_x11_display_error_trap_pop(display);
  if (err != 0 || focus == None || focus == PointerRoot || focus == DefaultRootWindow(dpy)) return 0;
  return focus;
}

bool inside(GdkDisplay* display, std::uint64_t window, const std::vector<std::uint64_t>& ancestors) {
  if (!is_x11_display(display) || window == 0) return false;
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  const ::Window root = DefaultRootWindow(dpy);
  ::Window current = static_cast<::Window>(window);
  // A window lies at most a few levels inside a top-level; the bound keeps a broken tree from
  // holding the loop.
  for (int depth = 0; depth < 32 && current != 0 && current != root; ++depth) {
    if (std::find(ancestors.begin(), ancestors.end(), std::uint64_t(current)) != ancestors.end()) return true;
    ::Window root_ret = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    gdk_x11_display_error_trap_push(display);
    int ok = XQueryTree(dpy, current, &root_ret, &parent, &children, &count);
    int err = gdk_x11_display_error_trap_pop(display);
    if (children != nullptr) XFree(children);
    if (!ok || err != 0) return false;
    current = parent;
  }
  return false;
}

bool is_viewable(GdkDisplay* display, std::uint64_t window) {
  if (!is_x11_display(display) || window == 0) return false;
  XWindowAttributes attributes{};
  gdk_x11_display_error_trap_push(display);
  int ok = XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(display), static_cast<::Window>(window), &attributes);
  int err = gdk_x11_display_error_trap_pop(display);
  return ok && err == 0 && attributes.map_state == IsViewable;
}

void activate(GdkWindow* ours, std::uint64_t window) {
  if (ours == nullptr || !GDK_IS_X11_WINDOW(ours) || window == 0) return;
  GdkDisplay* display = gdk_window_get_display(ours);
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  const Time now = gdk_x11_get_server_time(ours);
  // A window manager that was not told that the focus went to a window it does not manage (the
  // overlay's) may still hold the window active, and then does nothing for the request (xfwm4):
  // the focus goes to it directly, as the window manager has it.
  const bool held_active = supports(display, "_NET_ACTIVE_WINDOW") &&
                           active_window(display) == static_cast<::Window>(window) && takes_focus(display, window);
  gdk_x11_display_error_trap_push(display);
  if (held_active) XSetInputFocus(dpy, static_cast<::Window>(window), RevertToParent, now);
  if (supports(display, "_NET_ACTIVE_WINDOW")) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.send_event = True;
    ev.xclient.display = dpy;
    ev.xclient.window = static_cast<::Window>(window);
    ev.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW");
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;  // source: pager, as the user's own choice of a window
    ev.xclient.data.l[1] = static_cast<long>(now);
    ev.xclient.data.l[2] = static_cast<long>(GDK_WINDOW_XID(ours));
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  } else {
    XSetInputFocus(dpy, static_cast<::Window>(window), RevertToPointerRoot, now);
  }
  XFlush(dpy);
  gdk_x11_display_error_trap_pop_ignored(display);
}

void activate(GdkWindow* ours) {
  if (ours == nullptr || !GDK_IS_X11_WINDOW(ours)) return;
  activate(ours, GDK_WINDOW_XID(ours));
}

}  // namespace vellorin::shell::gtk::x11
