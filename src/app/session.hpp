#pragma once
// What the session gives the program's windows, told by the environment: a Wayland session,
// where the program's windows are the compositor's layer surfaces (shell/wayland/choice.hpp) or
// go through XWayland (GNOME's or another desktop's), or an X11 one. Start-up reads it once,
// into the platform value's capabilities (app/platform.hpp); nothing else asks the environment.

#include <string_view>

#include "platform/platform.hpp"

namespace vellorin {

// A Wayland session: XDG_SESSION_TYPE is "wayland", or WAYLAND_DISPLAY is set and not empty.
bool wayland_session(const char* session_type, const char* wayland_display);

// The line written to standard error at start in a Wayland session: what does not work there;
// and the one of GNOME's, where the overlay lets clicks through.
extern const std::string_view wayland_notice;
extern const std::string_view gnome_wayland_notice;

// Through XWayland no compositor applies the windows' input shapes as they change, the key
// grabs see only what the display server's own windows get, captures show the native windows
// black, the windows are the compositor's to stack and the compositor puts them together; on
// X11 the defaults hold. GNOME's compositor takes an X window's input shape when the window is
// mapped.
platform::Capabilities session_capabilities(bool wayland, bool gnome = false);

// On the compositor's layers: input regions are honoured and the windows stay on the overlay
// layer, but no key is seen outside the program's windows and no other window's pixels are
// read; the shell says so at start itself (shell/wayland/choice.hpp), so there is no notice here.
platform::Capabilities layered_capabilities();

// The same, from the process's environment and the window system chosen from it.
platform::Capabilities session_capabilities_from_environment();

}  // namespace vellorin
