#pragma once
// The handlers that keep both windows and the process alive: closing a window never ends
// the program (the overlay refuses, the toolbar hides), focusing the overlay puts the
// toolbar back above it, and a second start of the program brings the toolbar forward.
// All of them run on the main thread and ignore every failure.

#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace vellorin {

// For the `overlay` window: a close request is refused; gaining the focus raises the
// toolbar (without activating it); every other event is ignored.
// Installed as [&app](Window& w, WindowEvent& e) { on_overlay_window_event(app, w, e); }.
void on_overlay_window_event(shell::App& app, shell::Window& overlay, shell::WindowEvent& event);

// For the `toolbar` window: a close request is refused and the window hidden instead;
// every other event is ignored. Fits shell::WindowEventHandler as it is.
void on_toolbar_window_event(shell::Window& toolbar, shell::WindowEvent& event);

// The single-instance callback: shows, focuses and raises the toolbar. The second start's
// arguments and working folder are not used. Fits shell::SecondInstanceHandler.
void on_second_instance(shell::App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace vellorin
