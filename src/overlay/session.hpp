#pragma once
// The overlay in a Wayland session. The program runs there through XWayland, and no Wayland
// compositor turns an X window's input shape into its input region: a click-through overlay
// would take every click over the user's native Wayland windows and pass it to nobody. So in
// a Wayland session the overlay is on the screen only while it takes the mouse ("draw" mode, a
// board, the lens grabbed) and unmapped while it would let the mouse through; its page, and so
// the drawings, live on while it is unmapped. Elsewhere the overlay stays mapped.
//
// Runs on the main thread; reads the environment on each call.

#include <string_view>

#include "shell/shell.hpp"

namespace vellorin {

// A Wayland session: XDG_SESSION_TYPE is "wayland", or WAYLAND_DISPLAY is set and not empty.
bool wayland_session(const char* session_type, const char* wayland_display);
// The same, from the process's environment.
bool wayland_session();

// The line written to standard error at start in a Wayland session: what does not work there.
extern const std::string_view wayland_notice;

// Whether the overlay window belongs on the screen with this click-through in this session.
constexpr bool overlay_mapped(bool click_through, bool wayland) { return !(wayland && click_through); }

// In a Wayland session, maps the overlay when it takes the mouse and unmaps it when it would
// let the mouse through; elsewhere does nothing. The shell's error when that fails.
shell::Status map_overlay_for_session(shell::Window& overlay, bool click_through);

}  // namespace vellorin
