#pragma once
// The host's side of the overlay's two modes. In "pass" mode the mouse goes through the
// overlay window to the desktop below; in "draw" mode the overlay takes the mouse, and then
// also the keyboard, so that its shortcuts and the Escape key reach it. Back in "pass" mode the
// keyboard goes back to the window that had it when the overlay took it, if that window is
// still there and the user has not put the focus elsewhere meanwhile: the invisible overlay
// would otherwise keep every key typed after drawing. Whichever way it changes, the toolbar is
// raised above the overlay again without being activated.
//
// Runs on the main thread; keeps no state (the page keeps the value it last had acknowledged).

#include "platform/platform.hpp"
#include "shell/shell.hpp"

namespace vellorin {

// enabled: the mouse passes through the overlay and the keyboard focus goes back where it was
// (Window::give_focus_back); otherwise the overlay notes who has the keyboard focus, takes the
// mouse and is given the focus. Where the session does not honour input shapes the overlay is
// also unmapped or mapped (overlay/session.hpp). Then the toolbar is raised.
// "overlay window not found"; when the window refuses the change, the shell's error, with
// no focus change and no raise. A refused focus change is ignored.
// spare_panels (only without `enabled`): the overlay leaves the room that the desktop's panels
// reserve to the panels (Window::set_input_spares_panels), so that the tray and the panel's
// buttons still take clicks while the user draws; the drawings still show over them.
shell::Status set_click_through(shell::App& app, const platform::Capabilities& session, bool enabled,
                                bool spare_panels = false);

}  // namespace vellorin
