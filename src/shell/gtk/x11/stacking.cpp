/*
 * Wraps the Xlib calls used for windows that no window manager manages: reading the root window's
 * children in stacking order, climbing from a window to its top-level frame, reading geometry,
 * restacking, mapping, focusing, editing _NET_WM_STATE, and watching the root for changes among
 * its children. Most X requests run inside a GDK error trap, so an error from a window that
 * vanished mid-call is swallowed and the function returns an empty or zero result or does nothing.
 * The functions share no state beyond the GDK display, and watch_top_levels leaves its filter
 * installed for the process's life.
 */
#include "shell/gtk/x11/stacking.hpp"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>

#include <algorithm>

#include "shell/gtk/x11/focus.hpp"
// Xlib comes in through gdkx.h; from here on "Status" is Xlib's macro.

namespace vellorin::shell::gtk::x11 {

namespace {
// Every entry point checks this first: a null or non-X11 display makes each function return its
// empty result or do nothing.
bool usable(GdkDisplay* display) { return display != nullptr && GDK_IS_X11_DISPLAY(display); }
}  // namespace

std::vector<TopLevel> top_levels(GdkDisplay* display, const std::vector<std::uint64_t>& from) {
  std::vector<TopLevel> out;
  if (!usable(display)) return out;
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  ::Window root_ret = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  gdk_x11_display_error_trap_push(display);
  // XQueryTree lists the children bottom to top in stacking order; a zero return yields an empty
  // list.
  const int ok = XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &children, &count);
  gdk_x11_display_error_trap_pop_ignored(display);
  if (!ok) return out;
  // Only what lies above the lowest of `from` is read window by window: on a desktop most of
  // the root window's children lie below the program's windows.
  unsigned first = 0;
  // Finds the lowest-stacked child listed in `from`; when none is found, `first` stays 0 and every
  // child is read. For example, with children [a, b, c, d] and `from` = {c}, only c and d are
  // read.
  for (unsigned i = 0; i < count; ++i) {
    if (std::find(from.begin(), from.end(), std::uint64_t(children[i])) != from.end()) {
      first = i;
      break;
    }
  }
  // `first` is only set to an index below `count`, so this cannot underflow.
  out.reserve(count - first);
  gdk_x11_display_error_trap_push(display);
  for (unsigned i = first; i < count; ++i) {
    // A child whose attributes cannot be read (destroyed since the query) is still listed, with
    // TopLevel's default flags.
    XWindowAttributes a{};
    TopLevel t;
    t.id = children[i];
    if (XGetWindowAttributes(dpy, children[i], &a)) {
      t.viewable = a.map_state == IsViewable;
      t.unmanaged = a.override_redirect != 0;
    }
    out.push_back(t);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  // The caller owns the array that XQueryTree returns and must release it with XFree.
  if (children != nullptr) XFree(children);
  return out;
}

std::uint64_t top_level_of(GdkDisplay* display, std::uint64_t window) {
  if (!usable(display) || window == 0) return 0;
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  const ::Window root = DefaultRootWindow(dpy);
  ::Window current = static_cast<::Window>(window);
  // Climbs parent by parent until the parent is the root. For a reparented client, client → frame
  // → root returns the frame. The depth cap of 32 makes an unexpectedly deep chain return 0.
  for (int depth = 0; depth < 32 && current != 0; ++depth) {
    ::Window root_ret = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    gdk_x11_display_error_trap_push(display);
    const int ok = XQueryTree(dpy, current, &root_ret, &parent, &children, &count);
    // The pop is checked here, not ignored: an error ends the walk with 0 instead of following a
    // stale parent.
    const int err = gdk_x11_display_error_trap_pop(display);
    if (children != nullptr) XFree(children);
    if (!ok || err != 0) return 0;
    if (parent == root) return current;
    current = parent;
  }
  return 0;
}

std::optional<cairo_rectangle_int_t> rectangle(GdkDisplay* display, std::uint64_t window, bool shown_only) {
  if (!usable(display) || window == 0) return std::nullopt;
  XWindowAttributes a{};
  gdk_x11_display_error_trap_push(display);
  const int ok = XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(display), static_cast<::Window>(window), &a);
  const int err = gdk_x11_display_error_trap_pop(display);
  if (!ok || err != 0 || (shown_only && a.map_state != IsViewable)) return std::nullopt;
  // X gives x and y at the outer border's corner, but width and height exclude the border, so
  // twice border_width is added: 100×50 with a border of 2 becomes 104×54.
  return cairo_rectangle_int_t{a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
}

void stack_next_to(GdkDisplay* display, std::uint64_t window, std::uint64_t sibling, bool above) {
  if (!usable(display) || window == 0) return;
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  // A sibling of 0 puts the window at the top of the root's children.
  if (sibling == 0) {
    XRaiseWindow(dpy, static_cast<::Window>(window));
  } else {
    XWindowChanges changes{};
    changes.sibling = static_cast<::Window>(sibling);
    changes.stack_mode = above ? Above : Below;
    // X requires `sibling` to be a sibling of `window` for this request; a mismatch raises an
    // error that the trap swallows.
    XConfigureWindow(dpy, static_cast<::Window>(window), CWSibling | CWStackMode, &changes);
  }
  // Flushes so the request goes out now instead of waiting for the main loop's next flush.
  XFlush(dpy);
  gdk_x11_display_error_trap_pop_ignored(display);
}

void set_mapped(GdkWindow* window, bool mapped) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return;
  GdkDisplay* display = gdk_window_get_display(window);
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  if (mapped) {
    // Goes straight to Xlib, so GTK's own visibility state stays unchanged.
    XMapWindow(dpy, GDK_WINDOW_XID(window));
  } else {
    XUnmapWindow(dpy, GDK_WINDOW_XID(window));
  }
  XFlush(dpy);
  gdk_x11_display_error_trap_pop_ignored(display);
}

void focus_directly(GdkWindow* window) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return;
  GdkDisplay* display = gdk_window_get_display(window);
  // X rejects an input-focus request for a window that is not viewable, so such a window is
  // skipped.
  if (!is_viewable(display, GDK_WINDOW_XID(window))) return;
  const Time now = gdk_x11_get_server_time(window);
  gdk_x11_display_error_trap_push(display);
  // Should the window go while it has the focus, the focus goes to the root window, from where
  // the window manager hands it on.
  XSetInputFocus(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window), RevertToParent, now);
  XFlush(GDK_DISPLAY_XDISPLAY(display));
  gdk_x11_display_error_trap_pop_ignored(display);
}

bool focus_inside(GdkDisplay* display, const std::vector<std::uint64_t>& windows) {
  if (!usable(display)) return false;
  ::Window focus = 0;
  int revert = 0;
  gdk_x11_display_error_trap_push(display);
  XGetInputFocus(GDK_DISPLAY_XDISPLAY(display), &focus, &revert);
  const int err = gdk_x11_display_error_trap_pop(display);
  // None means nothing has the focus, and PointerRoot means the focus follows the pointer; neither
  // is one of `windows`.
  if (err != 0 || focus == None || focus == PointerRoot) return false;
  return inside(display, focus, windows);
}

void set_state_above(GdkWindow* window, bool above) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return;
  GdkDisplay* display = gdk_window_get_display(window);
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  const ::Window xid = GDK_WINDOW_XID(window);
  const Atom state = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE");
  const Atom above_atom = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE_ABOVE");
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Atom> atoms;
  gdk_x11_display_error_trap_push(display);
  // Reads at most 64 entries of the current state. The offset and length are counted in 32-bit
  // units.
  if (XGetWindowProperty(dpy, xid, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
      type == XA_ATOM && format == 32 && data != nullptr) {
    // Xlib returns format-32 property data as an array of long, hence unsigned long here.
    const auto* listed = reinterpret_cast<unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i)
      if (listed[i] != above_atom) atoms.push_back(static_cast<Atom>(listed[i]));
  }
  if (data != nullptr) XFree(data);
  if (above) atoms.push_back(above_atom);
  // The whole list is replaced. With `above` false and no other states, this writes an empty
  // property.
  XChangeProperty(dpy, xid, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(atoms.data()),
                  static_cast<int>(atoms.size()));
  XFlush(dpy);
  gdk_x11_display_error_trap_pop_ignored(display);
}

void watch_top_levels(GdkDisplay* display, RootChangedFn changed, void* data) {
  if (!usable(display)) return;
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  struct Watch {
    RootChangedFn changed;
    void* data;
  };
  // The substructure mask makes the server report map, configure and similar events of the root's
  // children to the root. The existing mask bits are kept.
  gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_SUBSTRUCTURE_MASK));
  gdk_window_add_filter(
      root,
      [](GdkXEvent* xevent, GdkEvent*, gpointer w) -> GdkFilterReturn {
        const auto* e = static_cast<const XEvent*>(xevent);
        // The Watch is allocated on the heap and never freed, matching a filter that is never
        // removed.
        const auto* watch = static_cast<const Watch*>(w);
        switch (e->type) {
          case MapNotify:
          case UnmapNotify:
          case ConfigureNotify:
          case CirculateNotify:
          case ReparentNotify:
            // Reported to the root window: about one of its children (the first window of each of
            // these events is the one it is reported to).
            if (e->xany.window == DefaultRootWindow(e->xany.display)) watch->changed(watch->data);
            break;
          default:
            break;
        }
        // CONTINUE lets GDK go on handling the event as usual.
        return GDK_FILTER_CONTINUE;
      },
      new Watch{changed, data});
}

}  // namespace vellorin::shell::gtk::x11
