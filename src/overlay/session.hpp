#pragma once
// The overlay where the window system does not honour input shapes (a Wayland session, where
// the program runs through XWayland: no Wayland compositor turns an X window's input shape
// into its input region). There a click-through overlay would take every click over the
// user's other windows and pass it to nobody. So the overlay is on the screen only while it
// takes the mouse ("draw" mode, a board, the lens grabbed) and unmapped while it would let the
// mouse through; its page, and so the drawings, live on while it is unmapped. Elsewhere the
// overlay stays mapped.
//
// Runs on the main thread. What the session gives comes in its capabilities
// (platform/platform.hpp), read once at start-up.

#include "platform/platform.hpp"
#include "shell/shell.hpp"

namespace vellorin {

// Whether the overlay window belongs on the screen with this click-through, where the window
// system does or does not honour input shapes.
constexpr bool overlay_mapped(bool click_through, bool input_shapes) { return input_shapes || !click_through; }

// Where input shapes are not honoured, maps the overlay when it takes the mouse and unmaps it
// when it would let the mouse through; elsewhere does nothing. The shell's error when that
// fails.
shell::Status map_overlay_for_session(shell::Window& overlay, const platform::Capabilities& session,
                                      bool click_through);

}  // namespace vellorin
