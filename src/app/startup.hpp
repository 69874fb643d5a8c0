#pragma once
// The start-up hook: turns the two hidden windows into the running program.

#include <vector>

#include "platform/platform.hpp"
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
// overlay click-through, shows it (only while a compositing manager runs; where the session
// does not honour input shapes it leaves the click-through overlay unmapped,
// overlay/session.hpp) and raises the (still hidden) toolbar above it. A session that lacks
// something says so once on standard error (its capabilities' limits_notice). The
// first failing step's error is answered as the shell gave it; a refused default shortcut and
// a failure to set click-through are not failures. Without an `overlay` window the program
// stops.
shell::Status start_app(shell::App& app, const platform::Capabilities& session);

// The shell's start-up hook (bound to the platform by app/assemble.cpp): runs start_app with
// the platform's capabilities and answers its error; once it succeeded, starts the update
// thread with the platform's HTTP (an error when it cannot be started).
shell::Status setup_app(shell::App& app, const platform::Platform& platform);

}  // namespace vellorin
