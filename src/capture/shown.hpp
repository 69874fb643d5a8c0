#pragma once
// Waiting, before the screen is read, until it shows what the program's own pages last did.
//
// A page that takes something off the screen before a capture (the drawings before the lens's
// screen grab; the lens and an open toolbar panel before a screenshot) has it gone from its
// document at once, while the screen goes on showing it for a while: the web engine draws the
// page's next frame, the X server takes it in and the compositing manager puts the screen
// together again, each in its own time. On a loaded machine that is still under way long after
// the page's two animation frames, and the capture showed what the page had removed.
//
// So each of the named windows that is shown has its frame mark flipped (shell::Window::
// frame_mark), and the screen's pixel under the mark is read until it has moved the flip's way
// by about the 3 levels the two shades differ by: then a frame that the page drew after all it
// had done before is on the screen, and everything of that window with it. A window that is
// being moved or resized is waited for first, so that its mark is read where it will be. Two
// marks on one pixel are flipped one after the other. The wait ends at `bound`, whatever the
// screen shows then.
//
// Runs on a task's thread (the window operations go to the main thread and back), never on the
// main thread, which draws the frames waited for.

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/capture.hpp"
#include "shell/shell.hpp"

namespace vellorin {

// How long a capture waits for the screen at most: a frame takes some 20 to 60 ms on an idle
// machine, and well over half a second where the processors are busy with other work.
inline constexpr std::chrono::milliseconds kShownBound{2500};

// True when the screen was seen showing the frame mark's flip of every named window that is
// shown (also when none is); false when the bound ended the wait for one, or its mark could
// not be read.
bool wait_until_shown(shell::App& app, platform::Display& display, std::span<const std::string_view> labels,
                      std::chrono::milliseconds bound = kShownBound);

// Whether the screen's pixel went from `before` to `after` the way the frame mark's flip moves it
// (`lighter`): every colour channel by 1 to 6 levels that way, 6 or more in all. Pixels are B, G,
// R, unused.
bool moved_as_mark(const std::array<std::uint8_t, 4>& before, const std::array<std::uint8_t, 4>& after, bool lighter);

}  // namespace vellorin
