#pragma once
// The few X11 calls that GTK has no API for. Kept apart because Xlib's macros (Status,
// None, Bool) clash with the shell's names. Main thread only.

#include <cairo.h>
#include <gdk/gdk.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "shell/shell.hpp"

namespace vellorin::shell::gtk::x11 {

// The X11 id of a realized window.
std::uint64_t window_id(GdkWindow* window);
// The window's top-left corner on the root window, physical pixels.
std::optional<PhysicalPosition> root_position(GdkWindow* window);
// The window's size, physical pixels.
std::optional<PhysicalSize> window_size(GdkWindow* window);
// The pointer on the root window, physical pixels.
std::optional<PhysicalPosition> pointer_position(GdkDisplay* display);
// True while the primary button is held down.
bool primary_button_down(GdkDisplay* display);
// Asks for the window at (x, y) on the root window, physical pixels: GTK places windows on
// whole logical pixels only, so at scale 2 it cannot reach an odd physical position.
void move_physical(GdkWindow* window, PhysicalPosition position);
// Puts the window at the top of its stacking layer without activating or mapping it.
void raise_without_focus(GdkWindow* window);
// Which of `windows` (X11 ids) the window manager stacks highest, as an index into them; none
// when it does not say or stacks none of them.
std::optional<std::size_t> stacked_highest(GdkScreen* screen, const std::vector<std::uint64_t>& windows);
// Whether the window manager stacks `window` below `other` (X11 ids); none when it does not say
// or does not list both.
std::optional<bool> stacked_below(GdkScreen* screen, std::uint64_t window, std::uint64_t other);
// The X server's current time, for focus requests.
std::uint32_t server_time(GdkWindow* window);
// Calls `exposed` with each rectangle of the window that the X server reports as exposed (its
// contents lost: without a compositing manager, where another window stood over it), physical
// pixels, before GDK handles the event. The filter stays for the window's life.
using ExposedFn = void (*)(void* data, int x, int y, int width, int height);
void watch_exposures(GdkWindow* window, ExposedFn exposed, void* data);
void unwatch_exposures(GdkWindow* window);

// Calls `changed` whenever the window manager publishes a new work area (_NET_WORKAREA on the
// root window): a panel that reserves room along an edge came, went or changed. The watch stays
// for the process's life.
using RootChangedFn = void (*)(void* data);
void watch_work_area(GdkDisplay* display, RootChangedFn changed, void* data);
// Calls `changed` whenever the window manager publishes a new stacking order of the windows it
// manages (_NET_CLIENT_LIST_STACKING). The watch stays for the process's life.
void watch_stacking(GdkDisplay* display, RootChangedFn changed, void* data);

// The room that the windows the window manager manages reserve along the screen's edges
// (_NET_WM_STRUT_PARTIAL, else _NET_WM_STRUT: the panels), as rectangles of the root window,
// physical pixels; none without a window manager that lists its windows.
std::vector<cairo_rectangle_int_t> reserved_room(GdkScreen* screen);

// Shapes the window on the X server to `region` (its own pixels): only that part of it is shown
// and takes the mouse. nullptr: the whole window again. GDK does not hear of it, so it still
// paints the whole window.
void set_bounding_shape(GdkWindow* window, const cairo_region_t* region);
// True when GDK runs on X11.
bool is_x11(GdkDisplay* display);
// Calls `lost` with the display's name when the connection to the X server breaks (the server
// ended, the display went away), in place of GDK's handler; `lost` must not return. For the
// process's life, from any thread that meets the broken connection.
using DisplayLostFn = void (*)(const char* display_name);
void on_display_lost(DisplayLostFn lost);

}  // namespace vellorin::shell::gtk::x11
