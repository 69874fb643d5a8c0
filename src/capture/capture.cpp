/*
 * Builds capture frames for the lens, either straight from the primary screen or from one window
 * under the lens centre rendered on its own. Both paths cut the request down to a rectangle and
 * check it with frame_fits before any bitmap is made. They then copy into a display image, lay out
 * the 16-byte header with frame_with_header, and fill the pixels in place through frame_pixels and
 * dib_to_rgba. The window path walks the display's top-level list and skips the overlay and
 * toolbar that own_window_handles reports. cursor_position and foreground_window only read the
 * shell and the display.
 */
#include "capture/capture.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vellorin {

namespace {

// Sums and halves of the request are taken on 32 bits and wrap, as the page's own integer
// arithmetic would; done in unsigned types, so the wrap is defined.
std::int32_t wrapping_add(std::int32_t a, std::uint32_t b) {
  // Casting to unsigned makes the sum modular: a = 2147483647 with b = 1 gives 0x80000000, which
  // casts back to -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + b);
}

// Frames larger than this cannot be made (no screen is that large; the request's own width
// and height can be up to 2^32 - 1 each).
constexpr std::uint64_t kMaxFrameBytes = std::uint64_t{1} << 31;

// Each side is checked against the signed 32-bit range first, so width * height * 4 cannot
// overflow 64 bits. 32768 x 16384 needs exactly 2^31 pixel bytes, and the 16 header bytes push it
// past the limit, so it is refused.
bool frame_fits(std::uint64_t width, std::uint64_t height) {
  return width <= std::numeric_limits<std::int32_t>::max() && height <= std::numeric_limits<std::int32_t>::max() &&
         width * height * 4 + 16 <= kMaxFrameBytes;
}

void put_le32(char* at, std::uint32_t v) {
  // Least significant byte first, as the header's fields are little-endian.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool contains(const platform::Rect& r, std::int32_t x, std::int32_t y) {
  // Half-open: a point on the right or bottom edge lies outside.
  return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

// The bounds the walk judges a window by: its visible frame, else its rectangle, else none.
platform::Rect bounds_of(const std::optional<platform::Rect>& frame, const std::optional<platform::Rect>& rect) {
  if (frame) return *frame;
  if (rect) return *rect;
  return {};
}

bool all_black(std::span<const std::uint8_t> rgba) {
  // `i + 3 < size` ignores a trailing partial pixel. Only R, G and B are tested, so opaque black
  // pixels (0, 0, 0, 255) count as black. An empty span is black.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    if ((rgba[i] | rgba[i + 1] | rgba[i + 2]) != 0) return false;
  }
  return true;
}

}  // namespace

ScreenArea clamp_to_screen(const CaptureRequest& r, std::int32_t sw, std::int32_t sh) {
  // With sw at least 1, the upper bound is never below 0.
  const std::int32_t x0 = std::clamp(r.x, 0, std::max(sw - 1, 0));
  const std::int32_t y0 = std::clamp(r.y, 0, std::max(sh - 1, 0));
  // The upper bound is at least x0 + 1, so std::clamp's bounds stay ordered. With sw = 1920: x =
  // -50, w = 100 gives x0 = 0, x1 = 50; x = 1900, w = 100 gives x1 = clamp(2000, 1901, 1920) =
  // 1920, width 20.
  const std::int32_t x1 = std::clamp(wrapping_add(r.x, r.w), x0 + 1, std::max(sw, x0 + 1));
  const std::int32_t y1 = std::clamp(wrapping_add(r.y, r.h), y0 + 1, std::max(sh, y0 + 1));
  // x1 > x0 always holds, so both sides are at least 1.
  return ScreenArea{x0, y0, static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
}

std::string frame_with_header(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
  // Sized in size_t; a 2 x 3 frame is 16 + 24 = 40 bytes.
  std::string frame(16 + std::size_t{width} * height * 4, '\0');
  // Negative edges keep their two's complement bits: -5 is written FB FF FF FF.
  put_le32(frame.data(), static_cast<std::uint32_t>(x));
  put_le32(frame.data() + 4, static_cast<std::uint32_t>(y));
  put_le32(frame.data() + 8, width);
  put_le32(frame.data() + 12, height);
  return frame;
}

std::span<std::uint8_t> frame_pixels(std::string& frame) {
  // Only for frames from frame_with_header: they hold at least 16 bytes, so the subtraction cannot
  // wrap.
  return std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(frame.data()) + 16, frame.size() - 16);
}

shell::Status dib_to_rgba(const platform::Image& image, std::uint32_t width, std::uint32_t height,
                          std::span<std::uint8_t> out) {
  auto rows = image.bgrx();
  // No rows, a size other than the one asked for, or a failed conversion all give the same error
  // text.
  if (!rows || image.width() != width || image.height() != height ||
      !platform::bgrx_to_rgba(*rows, width, height, out)) {
    return shell::fail("GetDIBits failed");
  }
  return {};
}

std::vector<std::uint64_t> own_window_handles(shell::App& app) {
  std::vector<std::uint64_t> own;
  for (const char* label : {"overlay", "toolbar"}) {
    if (shell::Window* w = app.get_window(label)) {
      // A window that is missing or has no native handle is left out.
      if (auto handle = w->native_handle()) own.push_back(*handle);
    }
  }
  return own;
}

shell::Result<std::string> capture_region(platform::Display& display, const CaptureRequest& request) {
  const platform::ScreenSize screen = display.screen_size();
  // Checked before clamp_to_screen, whose bounds need a screen at least 1 x 1.
  if (screen.width <= 0 || screen.height <= 0) return shell::fail("screen size not available");
  const ScreenArea area = clamp_to_screen(request, screen.width, screen.height);
  // Sizes are checked before the screen is opened, so a refused frame takes no display object.
  if (!frame_fits(area.width, area.height)) return shell::fail("bitmap not created");

  auto source = display.open_screen();
  if (!source) return shell::fail("screen DC not available");
  auto image = source->create_image(area.width, area.height);
  if (!image) return shell::fail("bitmap not created");
  if (!source->copy(*image, area.x, area.y)) return shell::fail("BitBlt failed");
  std::string frame = frame_with_header(area.x, area.y, area.width, area.height);
  // The header is already written; the conversion fills only the bytes after it.
  if (auto read = dib_to_rgba(*image, area.width, area.height, frame_pixels(frame)); !read) {
    return shell::fail(read.error());
  }
  return frame;
}

shell::Result<std::string> capture_window_region(shell::App& app, platform::Display& display,
                                                 const CaptureRequest& r) {
  const std::vector<std::uint64_t> own = own_window_handles(app);
  const auto is_own = [&](const platform::TopLevel& t) {
    // A top-level matches by either its id or its client handle.
    return std::ranges::find(own, t.id) != own.end() || std::ranges::find(own, t.client) != own.end();
  };
  // The lens centre: w and h halved as signed 32-bit numbers, the fraction dropped.
  const std::int32_t cx = wrapping_add(r.x, static_cast<std::uint32_t>(static_cast<std::int32_t>(r.w) / 2));
  // With h = 7 the half is 3. h = 0xFFFFFFFF reads as -1 and halves to 0, so the centre row is r.y
  // itself.
  const std::int32_t cy = wrapping_add(r.y, static_cast<std::uint32_t>(static_cast<std::int32_t>(r.h) / 2));

  const std::vector<platform::TopLevel> stack = display.top_levels();
  const platform::TopLevel* target = nullptr;
  for (const auto& t : stack) {
    // The first entry in the display's order that passes is taken. A cloaked state that cannot be
    // read counts as not cloaked.
    if (is_own(t) || !t.visible || t.minimised || t.cloaked.value_or(false)) continue;
    if (!contains(bounds_of(t.frame_bounds, t.window_rect), cx, cy)) continue;
    target = &t;
    break;
  }
  if (target == nullptr) return shell::fail("no window under the lens");

  const auto wr = display.window_rect(*target);
  if (!wr) return shell::fail("GetWindowRect failed");
  // Taken in 64 bits so that edges far apart cannot overflow.
  const std::int64_t ww = std::int64_t{wr->right} - wr->left;
  const std::int64_t wh = std::int64_t{wr->bottom} - wr->top;
  if (ww <= 0 || wh <= 0) return shell::fail("empty window");

  const platform::Rect bounds = bounds_of(display.frame_bounds(*target), wr);
  // The cut is the bounds intersected with the request: bounds 100..500 and x = 50, w = 200 give
  // left 100, right min(500, 250) = 250, width 150.
  const std::int32_t left = std::max(bounds.left, r.x);
  const std::int32_t top = std::max(bounds.top, r.y);
  const std::int32_t right = std::min(bounds.right, wrapping_add(r.x, r.w));
  const std::int32_t bottom = std::min(bounds.bottom, wrapping_add(r.y, r.h));
  const std::int64_t cw = std::int64_t{right} - left;
  const std::int64_t ch = std::int64_t{bottom} - top;
  if (cw <= 0 || ch <= 0) return shell::fail("lens outside the window");

  auto render = display.open_window(*target);
  if (!render) return shell::fail("window DC not available");
  if (!frame_fits(static_cast<std::uint64_t>(cw), static_cast<std::uint64_t>(ch))) {
    return shell::fail("bitmap not created");
  }
  const auto width = static_cast<std::uint32_t>(cw);
  const auto height = static_cast<std::uint32_t>(ch);
  auto image = render->create_image(width, height);
  if (!image) return shell::fail("bitmap not created");
  if (!render->render()) return shell::fail("PrintWindow failed");
  // The copy's origin is relative to the window rectangle: wr->left = 90 and left = 100 give sx =
  // 10.
  const std::int64_t sx = std::int64_t{left} - wr->left;
  const std::int64_t sy = std::int64_t{top} - wr->top;
  if (sx > std::numeric_limits<std::int32_t>::max() || sy > std::numeric_limits<std::int32_t>::max() ||
      !render->copy(*image, static_cast<std::int32_t>(sx), static_cast<std::int32_t>(sy))) {
    return shell::fail("BitBlt failed");
  }
  // The header carries screen coordinates, not the window-relative offset used for the copy.
  std::string frame = frame_with_header(left, top, width, height);
  if (auto read = dib_to_rgba(*image, width, height, frame_pixels(frame)); !read) {
    return shell::fail(read.error());
  }
  // An all-black render is reported as a failure rather than returned.
  if (all_black(frame_pixels(frame))) return shell::fail("window render empty");
  return frame;
}

std::optional<std::array<double, 2>> cursor_position(shell::App& app) {
  shell::Window* overlay = app.get_window("overlay");
  if (overlay == nullptr) return std::nullopt;
  auto cursor = app.cursor_position();
  if (!cursor) return std::nullopt;
  auto corner = overlay->outer_position();
  if (!corner) return std::nullopt;
  // Cursor (1200, 40) with the overlay corner at (1000, 0) gives (200, 40).
  return std::array<double, 2>{static_cast<double>(cursor->x) - corner->x, static_cast<double>(cursor->y) - corner->y};
}

std::uint64_t foreground_window(shell::App& app, platform::Display& display) {
  const auto active = display.foreground();
  // A handle of 0 is treated as no active window.
  if (!active || *active == 0) return 0;
  for (std::uint64_t own : own_window_handles(app)) {
    if (own == *active) return 0;
  }
  return *active;
}

}  // namespace vellorin
