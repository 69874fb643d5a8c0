#pragma once
// The start-up hook: turns the two hidden windows into the running program.

#include <vector>

#include "records.hpp"
#include "shell/shell.hpp"

namespace vellorin {

// The two system-wide bindings in force until the toolbar page sends its own:
// app.toggleDraw on Ctrl+Shift+D, then app.clearAll on Ctrl+Shift+X.
std::vector<GlobalBinding> default_global_bindings();

// Fits the overlay to the primary monitor (else the first) and puts the toolbar at its place
// on that monitor, installs the window-event handlers (and lets the mouse through the
// toolbar's window where it shows nothing), follows the compositing manager
// (app/compositing.hpp) and the monitors (app/monitors.hpp), registers the default shortcuts, creates the tray icon, makes the
// overlay click-through, shows it (only while a compositing manager runs; in a Wayland
// session: says on standard error what does not work there, and leaves the click-through
// overlay unmapped, overlay/session.hpp) and raises the (still hidden) toolbar above it. The
// first failing step's error is answered as the shell gave it; a refused default shortcut and
// a failure to set click-through are not failures. Without an `overlay` window the program
// stops.
shell::Status start_app(shell::App& app);

// The shell's start-up hook: runs start_app and answers its error; once it succeeded, starts
// the update thread (an error when it cannot be started).
shell::Status setup_app(shell::App& app);

}  // namespace vellorin
