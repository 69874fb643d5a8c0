#pragma once
// The X11 calls behind the windows that no window manager manages (override-redirect, see
// unmanaged.cpp): the program stacks them, gives them the keyboard and moves them itself. Main
// thread only.

#include <gdk/gdk.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "shell/gtk/x11/restack.hpp"
#include "shell/gtk/x11/x11.hpp"

namespace vellorin::shell::gtk::x11 {

// The root window's children from the bottom of the stack up, those at and above the first one
// of `from` only (all when `from` is empty or holds none of them); empty when the X server does
// not answer.
std::vector<TopLevel> top_levels(GdkDisplay* display, const std::vector<std::uint64_t>& from);
// The child of the root window that holds `window` (its frame, or the window itself); 0 when none.
std::uint64_t top_level_of(GdkDisplay* display, std::uint64_t window);
// Where a child of the root window lies on the screen, its border included; none when there is
// no such window, or when `shown_only` and it is not shown.
std::optional<cairo_rectangle_int_t> rectangle(GdkDisplay* display, std::uint64_t window, bool shown_only);
// Stacks `window`, a child of the root window, directly above (else below) its sibling `sibling`;
// with `sibling` 0, on top of all.
void stack_next_to(GdkDisplay* display, std::uint64_t window, std::uint64_t sibling, bool above);
// Maps or unmaps a window that no window manager manages, behind its toolkit's back: the
// toolkit goes on taking it for shown.
void set_mapped(GdkWindow* window, bool mapped);
// Gives the keyboard focus to the window itself, as no window manager hands it to a window it does
// not manage; nothing when the window is not shown.
void focus_directly(GdkWindow* window);
// Whether the X input focus lies in one of `windows` (or in a window inside one).
bool focus_inside(GdkDisplay* display, const std::vector<std::uint64_t>& windows);
// Says in the window's _NET_WM_STATE whether it is kept above others, as a window manager does
// for the windows it manages; the other states stay as they are.
void set_state_above(GdkWindow* window, bool above);
// Calls `changed` whenever a child of the root window is mapped, unmapped, restacked, moved or
// resized. The watch stays for the process's life.
void watch_top_levels(GdkDisplay* display, RootChangedFn changed, void* data);

}  // namespace vellorin::shell::gtk::x11
