#pragma once
// The Wayland window system (window_system.hpp), where the compositor offers layer surfaces: the
// undecorated windows are layer surfaces on its overlay layer (shell/wayland/layer.hpp), placed
// by the program by their margins from an output's corner and stacked by layer; the decorated
// ones are the compositor's normal windows, which it places itself. No window system on Wayland
// tells the pointer's place on the screen, the stacking of the program's windows or the keys of
// other programs' windows: the shortcuts are the keys of the program's own windows.

#include <gtk/gtk.h>

#include <memory>

#include "shell/gtk/window_system.hpp"

namespace vellorin::shell::gtk::wayland {

std::unique_ptr<WindowSystem> make_layer_window_system(GdkDisplay* display);

}  // namespace vellorin::shell::gtk::wayland
