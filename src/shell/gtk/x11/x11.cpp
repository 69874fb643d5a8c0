/*
 * Wraps Xlib calls that GTK does not offer for GDK's X11 windows. They read a window's position on
 * the root and its size, the pointer, the window manager's stacking list and the room panels
 * reserve. They raise a window without focusing it, move it by server pixels and set its bounding
 * shape. Filters call back on a window's exposures and on changes to root properties. Positions
 * and sizes are in X server pixels, not GTK's logical units. The geometry, pointer, stacking,
 * shape, strut and move calls run inside GDK error traps, so an X error from a vanished window
 * gives an empty result or is dropped.
 */
#include "shell/gtk/x11/x11.hpp"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/extensions/shape.h>
#include <unistd.h>

#include <algorithm>
#include <vector>
// Xlib comes in through gdkx.h; from here on "Status" is Xlib's macro.

namespace vellorin::shell::gtk::x11 {

namespace {

// Key under which a window's ExposureWatch hangs as GObject data; the data's destroy function
// deletes the watch when the key is cleared or the GdkWindow is finalized.
constexpr const char* kExposureWatchKey = "vellorin-exposure-watch";

// The filter receives a pointer to this as its user data, so it must outlive the filter's
// installation.
struct ExposureWatch {
  ExposedFn exposed;
  void* data;
};

GdkFilterReturn exposure_filter(GdkXEvent* xevent, GdkEvent*, gpointer watch) {
  const auto* e = static_cast<const XEvent*>(xevent);
  // Only Expose events reach the callback, with the rectangle in the window's own coordinates;
  // returning GDK_FILTER_CONTINUE lets GDK go on handling every event, exposures included.
  if (e->type == Expose) {
    const auto* w = static_cast<const ExposureWatch*>(watch);
    w->exposed(w->data, e->xexpose.x, e->xexpose.y, e->xexpose.width, e->xexpose.height);
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace

void watch_exposures(GdkWindow* window, ExposedFn exposed, void* data) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return;
  // Removing an earlier watch first keeps one filter per window; otherwise replacing the data
  // below would free a watch the old filter still points at.
  unwatch_exposures(window);
  auto* watch = new ExposureWatch{exposed, data};
  gdk_window_add_filter(window, exposure_filter, watch);
  // From here the window owns the watch: unwatch_exposures or the window's finalization frees it.
  g_object_set_data_full(G_OBJECT(window), kExposureWatchKey, watch,
                         [](gpointer w) { delete static_cast<ExposureWatch*>(w); });
}

namespace {
// Calls `changed` whenever the root window's property `name` changes. The watch stays for the
// process's life.
void watch_root_property(GdkDisplay* display, const char* name, RootChangedFn changed, void* data) {
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  struct Watch {
    RootChangedFn changed;
    void* data;
    Atom property;
  };
  // The atom is looked up once, so each PropertyNotify is matched by comparing integers.
  auto* watch = new Watch{changed, data, gdk_x11_get_xatom_by_name_for_display(display, name)};
  // The root only sends PropertyNotify to clients that select it; OR-ing into the current mask
  // keeps the events other GDK code already selected there.
  gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
  // The lambda captures nothing, so it converts to the plain function pointer the filter needs;
  // the Watch comes in as user data and is not freed here, matching the process-long watch.
  gdk_window_add_filter(
      root,
      [](GdkXEvent* xevent, GdkEvent*, gpointer w) -> GdkFilterReturn {
        const auto* e = static_cast<const XEvent*>(xevent);
        const auto* watch = static_cast<const Watch*>(w);
        // Changes to other root properties, and all other events, pass on untouched.
        if (e->type == PropertyNotify && e->xproperty.atom == watch->property) watch->changed(watch->data);
        return GDK_FILTER_CONTINUE;
      },
      watch);
}
}  // namespace

void watch_work_area(GdkDisplay* display, RootChangedFn changed, void* data) {
  // The window manager rewrites this root property when the room reserved by panels changes.
  watch_root_property(display, "_NET_WORKAREA", changed, data);
}

void watch_stacking(GdkDisplay* display, RootChangedFn changed, void* data) {
  // The window manager rewrites this root property when it restacks the windows it manages.
  watch_root_property(display, "_NET_CLIENT_LIST_STACKING", changed, data);
}

void unwatch_exposures(GdkWindow* window) {
  if (window == nullptr) return;
  if (gpointer watch = g_object_get_data(G_OBJECT(window), kExposureWatchKey)) {
    gdk_window_remove_filter(window, exposure_filter, watch);
    // Clearing the key runs the destroy function set in watch_exposures, after the filter no
    // longer refers to the watch; the reverse order would leave the filter with freed memory.
    g_object_set_data(G_OBJECT(window), kExposureWatchKey, nullptr);  // frees it
  }
}

bool is_x11(GdkDisplay* display) { return display != nullptr && GDK_IS_X11_DISPLAY(display); }

namespace {

DisplayLostFn display_lost_fn = nullptr;

int io_error(Display* dpy) {
  // DisplayString names the lost display, so the callback hears which one it was before the
  // process ends.
  if (display_lost_fn != nullptr) display_lost_fn(dpy != nullptr ? DisplayString(dpy) : nullptr);
  ::_exit(1);  // Xlib ends the process when the handler returns; `lost` should not
}

}  // namespace

void on_display_lost(DisplayLostFn lost) {
  display_lost_fn = lost;
  // Xlib keeps one I/O error handler for all displays; a later call replaces the callback, and the
  // last one wins.
  XSetIOErrorHandler(io_error);
}

std::uint64_t window_id(GdkWindow* window) {
  // 0 stands for no id; X11Window::handle turns it into nullopt.
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return 0;
  return static_cast<std::uint64_t>(GDK_WINDOW_XID(window));
}

std::optional<PhysicalPosition> root_position(GdkWindow* window) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return std::nullopt;
  GdkDisplay* display = gdk_window_get_display(window);
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  ::Window xid = GDK_WINDOW_XID(window);
  ::Window root = GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(window)));
  ::Window child = 0;
  int x = 0, y = 0;
  gdk_x11_display_error_trap_push(display);
  // Translating the window's own origin into root coordinates gives its screen position whatever
  // frame the window manager reparented it into: a client at (5,30) inside a frame at (100,200)
  // yields (105,230), the client area's corner, not the frame's.
  Bool ok = XTranslateCoordinates(dpy, xid, root, 0, 0, &x, &y, &child);
  int err = gdk_x11_display_error_trap_pop(display);
  // A window destroyed in the meantime raises BadWindow, which the trap catches, and the caller
  // gets nullopt.
  if (!ok || err != 0) return std::nullopt;
  return PhysicalPosition{x, y};
}

std::optional<PhysicalSize> window_size(GdkWindow* window) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return std::nullopt;
  GdkDisplay* display = gdk_window_get_display(window);
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  ::Window root = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  gdk_x11_display_error_trap_push(display);
  // The width and height are the window's inside, without its X border; the position relative to
  // its parent is not used.
  int ok = XGetGeometry(dpy, GDK_WINDOW_XID(window), &root, &x, &y, &w, &h, &border, &depth);
  int err = gdk_x11_display_error_trap_pop(display);
  if (!ok || err != 0) return std::nullopt;
  return PhysicalSize{w, h};
}

namespace {
// Reads the pointer against the display's default root, so x and y are screen coordinates in
// server pixels and mask holds the button and modifier state; false when the display is not X11 or
// the query fails.
bool query_pointer(GdkDisplay* display, int& x, int& y, unsigned& mask) {
  if (!is_x11(display)) return false;
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  ::Window root = DefaultRootWindow(dpy);
  ::Window root_ret = 0, child = 0;
  int wx = 0, wy = 0;
  gdk_x11_display_error_trap_push(display);
  Bool ok = XQueryPointer(dpy, root, &root_ret, &child, &x, &y, &wx, &wy, &mask);
  int err = gdk_x11_display_error_trap_pop(display);
  return ok && err == 0;
}
}  // namespace

std::optional<PhysicalPosition> pointer_position(GdkDisplay* display) {
  int x = 0, y = 0;
  unsigned mask = 0;
  if (!query_pointer(display, x, y, mask)) return std::nullopt;
  return PhysicalPosition{x, y};
}

bool primary_button_down(GdkDisplay* display) {
  int x = 0, y = 0;
  unsigned mask = 0;
  // The state is sampled now rather than taken from an event, so start_drag sees a press that has
  // already ended.
  return query_pointer(display, x, y, mask) && (mask & Button1Mask) != 0;
}

namespace {
// The windows the window manager manages, from the bottom of its stack up; nullopt when it does
// not say.
std::optional<std::vector<::Window>> managed_stacking(GdkScreen* screen) {
  // Without the hint, the property could be stale or belong to no window manager, so it is not
  // read.
  if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_CLIENT_LIST_STACKING"))) {
    return std::nullopt;
  }
  GdkDisplay* display = gdk_screen_get_display(screen);
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  ::Window root = GDK_WINDOW_XID(gdk_screen_get_root_window(screen));
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  Atom stacking = gdk_x11_get_xatom_by_name_for_display(display, "_NET_CLIENT_LIST_STACKING");
  // The length is in 32-bit units, so at most 4096 windows are read and `after` is ignored; with
  // format 32, Xlib hands each item back as an unsigned long.
  int status = XGetWindowProperty(dpy, root, stacking, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after,
                                  &data);
  int err = gdk_x11_display_error_trap_pop(display);
  std::optional<std::vector<::Window>> listed;
  // A failed read or a wrong type or format leaves nullopt, meaning the window manager does not
  // say.
  if (status == Success && err == 0 && type == XA_WINDOW && format == 32 && data != nullptr) {
    const auto* ids = reinterpret_cast<unsigned long*>(data);
    listed.emplace(ids, ids + count);
  }
  // XFree runs even when the result is rejected, since Xlib may have returned data of another
  // type.
  if (data != nullptr) XFree(data);
  return listed;
}

// Whether the window manager stacks `xid` above every other window it manages; nullopt when
// it does not say.
std::optional<bool> on_top_of_stack(GdkScreen* screen, ::Window xid) {
  auto listed = managed_stacking(screen);
  // An empty list is taken as not knowing, not as "not on top".
  if (!listed || listed->empty()) return std::nullopt;
  // The list runs bottom to top, so its last entry is the top; a window missing from the list
  // gives false.
  return listed->back() == xid;
}
}  // namespace

void raise_without_focus(GdkWindow* window) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return;
  GdkDisplay* display = gdk_window_get_display(window);
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  GdkScreen* screen = gdk_window_get_screen(window);
  ::Window xid = GDK_WINDOW_XID(window);
  // Already on top: nothing to ask. A restack while the window manager is still activating
  // another window can make it hand the focus to the restacked one (xfwm4 does).
  if (on_top_of_stack(screen, xid).value_or(false)) return;
  gdk_x11_display_error_trap_push(display);
  if (gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_RESTACK_WINDOW"))) {
    // Ask the window manager, as a pager would: it restacks without focusing.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.serial = 0;
    ev.xclient.send_event = True;
    ev.xclient.display = dpy;
    ev.xclient.window = xid;
    ev.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_RESTACK_WINDOW");
    ev.xclient.format = 32;
    // Under the window-manager hints, source 2 marks a pager, and no sibling with Above means the
    // top of the window's layer.
    ev.xclient.data.l[0] = 2;  // source: pager
    ev.xclient.data.l[1] = 0;  // no sibling
    ev.xclient.data.l[2] = Above;
    ::Window root = GDK_WINDOW_XID(gdk_screen_get_root_window(screen));
    // The message must go to the root with the substructure masks for the window manager to
    // receive it.
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  } else {
    // Without the hint the window is raised directly, a request the window manager may redirect or
    // ignore.
    XRaiseWindow(dpy, xid);
  }
  // The flush sends the request at once; any error is dropped, since a failed raise has nothing to
  // report.
  XFlush(dpy);
  gdk_x11_display_error_trap_pop_ignored(display);
}

std::optional<bool> stacked_below(GdkScreen* screen, std::uint64_t window, std::uint64_t other) {
  if (screen == nullptr || !GDK_IS_X11_SCREEN(screen)) return std::nullopt;
  auto listed = managed_stacking(screen);
  if (!listed) return std::nullopt;
  auto at = std::find(listed->begin(), listed->end(), static_cast<::Window>(window));
  auto at_other = std::find(listed->begin(), listed->end(), static_cast<::Window>(other));
  if (at == listed->end() || at_other == listed->end()) return std::nullopt;
  // The list runs bottom to top: with [a, b, c], window a and other c give true. Either id
  // missing, or an unknown stack, gives nullopt.
  return at < at_other;
}

std::optional<std::size_t> stacked_highest(GdkScreen* screen, const std::vector<std::uint64_t>& windows) {
  if (screen == nullptr || !GDK_IS_X11_SCREEN(screen)) return std::nullopt;
  auto listed = managed_stacking(screen);
  if (!listed) return std::nullopt;
  // Walks from the top down and returns the index into `windows` of the first match; ids of 0 are
  // skipped. With listed [5, 9, 7] and windows {9, 5}, 7 matches nothing, 9 matches, and 0 is
  // returned.
  for (auto at = listed->rbegin(); at != listed->rend(); ++at) {
    for (std::size_t k = 0; k < windows.size(); ++k) {
      if (windows[k] != 0 && *at == windows[k]) return k;
    }
  }
  return std::nullopt;
}

void set_bounding_shape(GdkWindow* window, const cairo_region_t* region) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return;
  GdkDisplay* display = gdk_window_get_display(window);
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  if (region == nullptr) {
    // A None mask removes any shape, so the window takes its whole rectangle again.
    XShapeCombineMask(dpy, GDK_WINDOW_XID(window), ShapeBounding, 0, 0, 0, ShapeSet);
  } else {
    // X rectangles are 16-bit: a window holds no more than that anyway.
    std::vector<XRectangle> rects;
    const int n = cairo_region_num_rectangles(region);
    rects.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(region, i, &r);
      // Empty rectangles, and ones whose corner falls outside the signed 16-bit range, are dropped
      // rather than wrapped; widths and heights are capped at 65535.
      if (r.width <= 0 || r.height <= 0 || r.x > 32767 || r.y > 32767 || r.x < -32768 || r.y < -32768) continue;
      rects.push_back(XRectangle{static_cast<short>(r.x), static_cast<short>(r.y),
                                 static_cast<unsigned short>(std::min(r.width, 65535)),
                                 static_cast<unsigned short>(std::min(r.height, 65535))});
    }
    // ShapeSet replaces the previous shape; YXBanded states the band order that cairo regions keep
    // their rectangles in. If every rectangle was dropped, the shape set is empty.
    XShapeCombineRectangles(dpy, GDK_WINDOW_XID(window), ShapeBounding, 0, 0, rects.data(),
                            static_cast<int>(rects.size()), ShapeSet, YXBanded);
  }
  XFlush(dpy);
  gdk_x11_display_error_trap_pop_ignored(display);
}

namespace {
// The 32-bit values of the window's property `name` of type `type`; empty when it has none.
std::vector<unsigned long> long_property(Display* dpy, ::Window xid, Atom name, Atom type) {
  Atom got = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  // At most 4096 values are read; a missing property, another type or another format all give an
  // empty result. It sets no error trap of its own: reserved_room holds one around its calls.
  if (XGetWindowProperty(dpy, xid, name, 0, 4096, False, type, &got, &format, &count, &after, &data) == Success &&
      got == type && format == 32 && data != nullptr) {
    const auto* values = reinterpret_cast<unsigned long*>(data);
    out.assign(values, values + count);
  }
  if (data != nullptr) XFree(data);
  return out;
}
}  // namespace

// Gathers, in root coordinates, the rectangles that managed clients reserve along the screen edges
// through their strut properties.
std::vector<cairo_rectangle_int_t> reserved_room(GdkScreen* screen) {
  std::vector<cairo_rectangle_int_t> out;
  if (screen == nullptr || !GDK_IS_X11_SCREEN(screen)) return out;
  GdkDisplay* display = gdk_screen_get_display(screen);
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  ::Window root = GDK_WINDOW_XID(gdk_screen_get_root_window(screen));
  const int width = WidthOfScreen(gdk_x11_screen_get_xscreen(screen));
  const int height = HeightOfScreen(gdk_x11_screen_get_xscreen(screen));
  const Atom partial = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STRUT_PARTIAL");
  const Atom whole = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STRUT");
  gdk_x11_display_error_trap_push(display);
  const auto clients =
      long_property(dpy, root, gdk_x11_get_xatom_by_name_for_display(display, "_NET_CLIENT_LIST"), XA_WINDOW);
  for (unsigned long xid : clients) {
    auto v = long_property(dpy, xid, partial, XA_CARDINAL);
    // The partial form holds 12 values: the left, right, top and bottom widths, then a start and
    // end pair for each of those edges in the same order.
    if (v.size() < 12) {
      // The older form reserves each edge whole.
      v = long_property(dpy, xid, whole, XA_CARDINAL);
      if (v.size() < 4) continue;
      v.resize(4);
      // The 4-value form is padded into the 12-value layout, with each edge running the whole
      // screen: left and right from 0 to height-1, top and bottom from 0 to width-1.
      v.insert(v.end(), {0, static_cast<unsigned long>(height - 1), 0, static_cast<unsigned long>(height - 1), 0,
                         static_cast<unsigned long>(width - 1), 0, static_cast<unsigned long>(width - 1)});
    }
    // left, right, top, bottom; then the start and end of each along its edge.
    auto add = [&](long x, long y, long w, long h) {
      x = std::clamp(x, 0L, long(width));
      y = std::clamp(y, 0L, long(height));
      w = std::clamp(w, 0L, long(width) - x);
      h = std::clamp(h, 0L, long(height) - y);
      // Each rectangle is clipped to the screen and dropped when nothing is left, so an edge with
      // a width of 0 adds none.
      if (w > 0 && h > 0) out.push_back({int(x), int(y), int(w), int(h)});
    };
    // Both ends count: a span from 0 to 1919 is 1920 pixels long.
    auto span = [](unsigned long start, unsigned long end) { return long(end) - long(start) + 1; };
    add(0, long(v[4]), long(v[0]), span(v[4], v[5]));
    add(width - long(v[1]), long(v[6]), long(v[1]), span(v[6], v[7]));
    // A top panel 32 high from 0 to 1919 on a 1920-wide screen gives v[2]=32, v[8]=0 and
    // v[9]=1919, so add(0, 0, 1920, 32).
    add(long(v[8]), 0, span(v[8], v[9]), long(v[2]));
    add(long(v[10]), height - long(v[3]), span(v[10], v[11]), long(v[3]));
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return out;
}

void move_physical(GdkWindow* window, PhysicalPosition position) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return;
  GdkDisplay* display = gdk_window_get_display(window);
  gdk_x11_display_error_trap_push(display);
  // Moves the X window by server pixels, past GTK's logical units, so at scale 2 an odd coordinate
  // can be reached; ask_position relies on this.
  XMoveWindow(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window), position.x, position.y);
  XFlush(GDK_DISPLAY_XDISPLAY(display));
  gdk_x11_display_error_trap_pop_ignored(display);
}

std::uint32_t server_time(GdkWindow* window) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return GDK_CURRENT_TIME;
  // gdk_x11_get_server_time makes a round trip to the server for a current timestamp; for a
  // non-X11 window, GDK_CURRENT_TIME stands in.
  return gdk_x11_get_server_time(window);
}

}  // namespace vellorin::shell::gtk::x11
