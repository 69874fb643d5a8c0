#pragma once
// The host's side of the overlay's two modes. In "pass" mode the mouse goes through the
// overlay window to the desktop below; in "draw" mode the overlay takes the mouse, and then
// also the keyboard, so that its shortcuts and the Escape key reach it. Whichever way it
// changes, the toolbar is raised above the overlay again without being activated.
//
// Runs on the main thread; keeps no state (the page keeps the value it last had acknowledged).

#include "shell/shell.hpp"

namespace vellorin {

// enabled: the mouse passes through the overlay; otherwise the overlay takes the mouse and
// is given the keyboard focus. In a Wayland session the overlay is also unmapped or mapped
// (overlay/session.hpp). Then the toolbar is raised.
// "overlay window not found"; when the window refuses the change, the shell's error, with
// no focus and no raise. A refused focus is ignored.
shell::Status set_click_through(shell::App& app, bool enabled);

}  // namespace vellorin
