#pragma once
// Telling the user, where they look, that no compositing manager runs (app/compositing.hpp keeps
// the overlay hidden meanwhile, and the pen draws nothing). The toolbar page shows a notice for
// as long as none runs: it asks with the command `compositing` and hears of every change in
// vellorin://compositing (true: one runs). The page also asks, in its language, for one
// notification on the desktop's notification service (notify_no_compositor); the host shows it
// once for each time the program finds none, and withdraws it when one starts.
//
// Runs on the main thread.

#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "shell/shell.hpp"

namespace vellorin {

inline constexpr std::string_view kCompositingEvent = "vellorin://compositing";

// Whether the overlay can show: a compositing manager runs, or the session's own compositor
// puts every window together (a Wayland session).
bool overlay_composited(shell::App& app, const platform::Capabilities& session);

// The command notify_no_compositor: shows the notification, unless the overlay can show or it
// was shown already since the program found no compositing manager. Never fails.
void notify_no_compositor(shell::App& app, const platform::Capabilities& session, const std::string& summary,
                          const std::string& body);

// A compositing manager started or stopped: the pages hear of it; one that starts withdraws the
// notification, and the next time none runs may show it again.
void compositing_news(shell::App& app, const platform::Capabilities& session, bool composited);

}  // namespace vellorin
