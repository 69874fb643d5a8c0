#pragma once
// The program's windows as layer surfaces of a Wayland compositor (gtk-layer-shell): on its
// overlay layer, above normal and full-screen windows, in the order they were last shown;
// anchored to an output's top-left corner and placed by their margins from it; the room that
// panels reserve is not kept free of them (they cover the whole output). Main thread.

#include <gtk/gtk.h>

#include <functional>

#include "shell/wayland/margin_drag.hpp"

namespace vellorin::shell::wayland {

// True when GDK runs on Wayland.
bool is_wayland(GdkDisplay* display);

// Makes `window` a layer surface; before it is realized. `name_space` names the surface to the
// compositor.
void make_layer_surface(GtkWindow* window, const char* name_space);

// Whether `window` was made a layer surface.
bool is_layer_surface(GtkWindow* window);

// The compositor's version of the layer-surface protocol (4 and later give the keyboard on
// demand); 0 where it offers none.
int layer_protocol();

// Puts the window on `monitor` (none: the compositor's choice) at `margins` from its top-left
// corner.
void place(GtkWindow* window, GdkMonitor* monitor, Point margins);

// On the overlay layer, above every other window (`above`), or on the bottom one, below the
// normal windows (the program's dialogs among them).
void keep_above(GtkWindow* window, bool above);

// The keyboard: taken (on demand, when the user clicks the window, where the compositor can
// give it so; else exclusively, when `exclusive` allows it, or not at all), or left to the
// other windows.
void take_keyboard(GtkWindow* window, bool take, bool exclusive = true);

// Calls `applied` once the compositor has what the window's next commit carries (its margins),
// in the order of the window's input events: every event the window handles before the call
// was sent before the compositor had it, every one after the call with it. `frame_sent` tells
// that the window's frame under way goes to the compositor with this frame of its clock.
void when_applied(GtkWindow* window, std::function<void()> applied);
void frame_sent(GtkWindow* window);

}  // namespace vellorin::shell::wayland
