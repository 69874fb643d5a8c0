#pragma once
// The overlay and the compositing manager. The overlay is transparent only where a compositing
// manager runs: without one its transparent pixels are black, and a window that covers the
// whole screen would cover it with black (and in "pass" mode let the user click through a black
// screen). So the overlay is shown only while one runs, and the program says so on standard
// error when there is none. The toolbar, the tray and the shortcuts work either way. (A session
// whose own compositor puts the windows together, a Wayland one, is left to
// overlay/session.hpp.) All of it runs on the main thread.

#include <string_view>

#include "platform/platform.hpp"
#include "shell/shell.hpp"

namespace vellorin {

// The line on standard error (without its line end) when no compositing manager runs.
inline constexpr std::string_view kNoCompositorNote =
    "vellorin: no compositing manager is running, so the drawing overlay stays hidden until one starts"
    " (without one it would cover the screen with black); the toolbar and the shortcuts still work";

// Shows the overlay when a compositing manager runs (the shell's error when that fails);
// otherwise writes kNoCompositorNote and leaves it hidden.
shell::Status show_overlay_if_composited(shell::App& app, shell::Window& overlay);

// From now on: when a compositing manager starts, the overlay is shown as at the start (its
// click-through as the page last set it) and the toolbar raised above it; when it stops, the
// note is written and the overlay hidden; neither where the session composites every window
// itself. Either way the pages hear of it (overlay/compositor_notice.hpp). Failures are ignored.
void follow_compositing(shell::App& app, const platform::Capabilities& session);

}  // namespace vellorin
