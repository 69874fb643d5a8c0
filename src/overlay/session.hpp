#pragma once
// The overlay where the window system does not honour input shapes (a Wayland session, where
// the program runs through XWayland: no Wayland compositor turns an X window's input shape
// into its input region). There a click-through overlay would take every click over the
// user's other windows and pass it to nobody. So the overlay is on the screen only while it
// takes the mouse ("draw" mode, a board, the lens grabbed) and unmapped while it would let the
// mouse through; its page, and so the drawings, live on while it is unmapped. Where the window
// system takes the input shape when the window is mapped (GNOME's compositor), the overlay stays
// on the screen and is mapped again after each change of its input shape, so that the new one
// holds (it is unmapped, its shape changed, and mapped again: the compositor applies no change
// while the window stays). Elsewhere the overlay stays mapped.
//
// Runs on the main thread. What the session gives comes in its capabilities
// (platform/platform.hpp), read once at start-up.

#include "platform/platform.hpp"
#include "shell/shell.hpp"

namespace vellorin {

// Whether the overlay window belongs on the screen with this click-through, in a session with
// these capabilities.
constexpr bool overlay_mapped(bool click_through, const platform::Capabilities& session) {
  return session.input_shapes || session.input_shapes_at_map || !click_through;
}

// Before the overlay's input shape changes: where the window system takes the shape when the
// window is mapped, unmaps the shown overlay and answers true (it is mapped again with the new
// shape by map_overlay_for_session); elsewhere, or when the overlay is not shown, does nothing
// and answers false. The shell's error when that fails.
shell::Result<bool> unmap_overlay_for_shape(shell::Window& overlay, const platform::Capabilities& session);

// After the overlay's input shape changed to `click_through`. Maps the overlay again when
// unmap_overlay_for_shape took it off the screen (`unmapped`). Where input shapes are not
// honoured, maps the overlay when it takes the mouse and unmaps it when it would let the mouse
// through. Elsewhere does nothing. The shell's error when that fails.
shell::Status map_overlay_for_session(shell::Window& overlay, const platform::Capabilities& session,
                                      bool click_through, bool unmapped = false);

}  // namespace vellorin
