#pragma once
// The host's side of the toolbar window. The toolbar page decides how large its window is,
// where its strip (grip and bar) lies and when the window moves; these functions carry that
// out on the real window in physical pixels, report the free room around it, keep it above
// the overlay without activating it, and tell the overlay where the strip lies.
//
// Nothing here keeps state: every call finds the `toolbar` and `overlay` windows by label.
// All of it runs on the main thread.
//
// Numbers from the page are made safe before they reach the shell: a new position is
// rounded (halves away from zero) and held within +-32767 physical pixels (non-numbers
// become 0); a logical size is held within 1 ... 32767 (non-numbers become 1). A scale
// factor that the shell reports as 0, negative or not finite is taken as 1, so nothing is
// ever divided by it.

#include <string>
#include <string_view>

#include "records.hpp"
#include "shell/shell.hpp"

namespace vellorin {

// Sent to every page with {"x", "y", "w", "h"}: the toolbar's strip in the overlay page's
// logical pixels, relative to the overlay window's top-left corner.
inline constexpr std::string_view kToolbarRectEvent = "vellorin://toolbar-rect";

// Puts the toolbar at the top of the always-on-top band without moving, resizing, showing
// or activating it. Every failure (no window, no native handle, the call failing) is ignored.
void raise_toolbar_now(shell::App& app);

// Shows the toolbar and gives it the keyboard focus (each failure ignored), then raises it.
// Without a toolbar window it does nothing.
void show_focus_toolbar(shell::App& app);

// The toolbar takes the keyboard while its page wants what is typed (a rename, a shortcut
// being captured), and gives it back afterwards to the window that had it, unless the user put
// it elsewhere meanwhile: a click on the toolbar does not take it. Failures are ignored;
// without a toolbar window nothing happens.
void toolbar_keyboard(shell::App& app, bool wanted);

// Shows the toolbar, then raises it. "toolbar window not found"; a failure to show is
// answered with the shell's error and nothing is raised.
shell::Status show_toolbar(shell::App& app);

// Hides a visible toolbar; otherwise (also when its visibility cannot be read) shows and
// raises it. Failures are ignored; without a toolbar window nothing happens.
void toggle_toolbar(shell::App& app);

// Moves the toolbar by (dx, dy) logical pixels (not at all when both are exactly 0), sets
// its logical size to (width, height), raises it and publishes the strip. The first failure
// ends it; what was done before stays.
shell::Status set_toolbar_frame(shell::App& app, const ToolbarFrame& frame);

// Publishes the strip rectangle (toolbar logical pixels, relative to the toolbar window).
shell::Status publish_strip_rect(shell::App& app, const StripRect& strip);

// The free logical pixels (at the toolbar's scale) between the toolbar window and the full
// bounds of its current monitor, each at least 0. "monitor not found" when it has none.
shell::Result<ToolbarSpace> toolbar_space(shell::App& app);

// Centres the toolbar vertically on the full height of its current monitor (top edge when
// it is taller than the monitor); x stays. Neither raises nor publishes.
shell::Status center_toolbar_vertically(shell::App& app);

// Converts the strip (x, y, w, h) from the toolbar's logical pixels to the overlay's through
// physical screen pixels and emits kToolbarRectEvent.
shell::Status publish_toolbar_rect(shell::App& app, double x, double y, double w, double h);

}  // namespace vellorin
