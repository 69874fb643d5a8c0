#pragma once
// Pixels for the magnifier lens: a rectangle of the primary screen, or of the window of
// another program that lies under the lens (rendered on its own, so the overlay's drawings
// are not in it), both as a capture frame; and where the cursor is and which window is
// active.
//
// A capture frame is 16 bytes of header, then the pixels:
//   offset 0  x  left edge of what was captured, signed 32-bit little-endian
//          4  y  top edge, as x
//          8  w  width, at least 1, as x
//         12  h  height, at least 1, as x
//         16     w x h pixels of 4 bytes R, G, B, 255, rows from the top, no padding
// Coordinates are physical pixels relative to the primary monitor's top-left corner, which
// is where the overlay lies.
//
// The captures keep no state and take no lock; several may run at once on different
// threads, each with its own display objects. Every object they take from the display is
// given back before they answer, on every path. The error texts name the step that failed.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/capture.hpp"
#include "records.hpp"
#include "shell/shell.hpp"

namespace vellorin {

// The part of the primary screen that capture_region reads for a request.
struct ScreenArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ScreenArea&) const = default;
};

// The request clamped to a screen of sw x sh (both at least 1): the left edge to 0 ... sw - 1,
// the right edge (x + w, wrapping at 32 bits) to left + 1 ... sw; the same for y and h. So the
// area is at least 1 x 1 and lies on the screen.
ScreenArea clamp_to_screen(const CaptureRequest& request, std::int32_t sw, std::int32_t sh);

// A frame of width x height pixels at (x, y) with room for the pixels, still zero.
std::string frame_with_header(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height);
// The pixel bytes of a frame made by frame_with_header.
std::span<std::uint8_t> frame_pixels(std::string& frame);

// Reads `image` (width x height) as RGBA into `out`: "GetDIBits failed" when the display
// delivered no 32-bit BGRX rows of that size.
shell::Status dib_to_rgba(const platform::Image& image, std::uint32_t width, std::uint32_t height,
                          std::span<std::uint8_t> out);

// The native handles of the overlay and toolbar windows that exist, in that order.
std::vector<std::uint64_t> own_window_handles(shell::App& app);

// The frame of the request's area of the primary screen. Errors: "screen size not available"
// (the screen reports no size), "screen DC not available", "bitmap not created",
// "BitBlt failed", "GetDIBits failed".
shell::Result<std::string> capture_region(platform::Display& display, const CaptureRequest& request);

// The frame of the request's area of the top-most visible, not minimised window of another
// program whose visible bounds hold the request's centre, cut down to those bounds. Errors:
// "no window under the lens", "GetWindowRect failed", "empty window", "lens outside the
// window", "window DC not available", "bitmap not created", "PrintWindow failed",
// "BitBlt failed", "GetDIBits failed", "window render empty" (every pixel black).
shell::Result<std::string> capture_window_region(shell::App& app, platform::Display& display,
                                                 const CaptureRequest& request);

// The cursor's position relative to the overlay's top-left corner, physical pixels; none
// without an overlay or when either position cannot be read.
std::optional<std::array<double, 2>> cursor_position(shell::App& app);

// The active window's handle; 0 when there is none or it is one of the program's own.
std::uint64_t foreground_window(shell::App& app, platform::Display& display);

}  // namespace vellorin
