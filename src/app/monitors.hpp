#pragma once
// The overlay and the toolbar on the monitors. The overlay covers one monitor whole: the
// primary one, else the first (physical pixels as the shell reports them, no scaling, the
// taskbar's room included). The toolbar starts on that monitor. Whenever the monitors change
// (one plugged in or out, a new resolution, a new place, the primary role passed on) or the
// text scale does, the overlay is fitted again, the toolbar is brought back onto the screen
// when its monitor changed or it is not shown whole, and the pages hear of it
// (kMonitorsChangedEvent): the overlay page takes its new size from its window, the toolbar
// page measures its room anew and lays itself out again. All of it runs on the main thread.

#include <optional>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"

namespace vellorin {

// Sent to every page, with a null payload, once the windows were fitted after a change.
inline constexpr std::string_view kMonitorsChangedEvent = "vellorin://monitors-changed";

// The monitor the overlay covers: the primary one, else the first; none when the shell
// reports no monitor. The shell's error when it cannot list them.
shell::Result<std::optional<shell::Monitor>> overlay_monitor(shell::App& app);

// Moves the overlay to the monitor's corner, then gives it the monitor's size; the first
// failure is answered.
shell::Status fit_overlay(shell::Window& overlay, const shell::Monitor& monitor);

// Puts the toolbar where its window definition places it, taken from the corner of `monitor`
// (the definition's logical pixels at the monitor's scale) instead of the screen's. Nothing
// when there is no toolbar or its definition gives no place; a failure is ignored.
void place_toolbar_on(shell::App& app, const shell::Monitor& monitor);

// Where a window (`at`, `size`) goes after the monitors changed from `before` to `now`, with
// `home` the monitor the overlay covers now; none: it stays. A window on a monitor that is
// still there as it was stays where it is shown whole (one grown past the monitor's edge with a
// new text scale is held within it). One on a monitor that changed stays on it, and one on a
// monitor that went comes onto `home`: at the same distance as before from the edge of its
// monitor it was nearer to, across and down, then held within the monitor as little as it takes
// (at the top or left edge when it is larger). A window that was on no monitor stays where it
// is shown whole, and is otherwise held within `home`.
std::optional<shell::PhysicalPosition> place_after_change(shell::PhysicalPosition at, shell::PhysicalSize size,
                                                          const std::vector<shell::Monitor>& before,
                                                          const std::vector<shell::Monitor>& now,
                                                          const shell::Monitor& home);

// From now on: each change of the monitors fits the overlay again (when it is not fitted
// already), moves the toolbar as place_after_change says, and then emits
// kMonitorsChangedEvent. Failures are ignored.
void follow_monitors(shell::App& app);

}  // namespace vellorin
