#pragma once
// Reading pixels from the display: the primary screen, the monitors, the stack of top-level
// windows with what a walk over them needs to know, one window's own content, and the
// active window.
//
// The interface follows the steps the host takes, so that each step can fail on its own and
// the host can name the step that failed:
//
//   screen:  open_screen -> create_image -> copy -> Image::bgrx
//   window:  top_levels (the walk) -> window_rect / frame_bounds (the target, read again)
//            -> open_window -> create_image -> render -> copy -> Image::bgrx
//
// Coordinates are physical pixels relative to the primary monitor's top-left corner, so they
// are negative on a monitor left of or above it. Rectangles are half-open: right and bottom
// are the first column and row outside.
//
// Resources: every object handed out holds what it uses on the display and gives it back when
// it is destroyed. Threads: any thread may use an implementation, each call on its own; the
// x11 one keeps one display connection per thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vellorin::platform {

using WindowId = std::uint64_t;

struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const Rect&) const = default;
};

// The size of the primary screen; 0 where it cannot be read.
struct ScreenSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Pixels as the display delivered them: 4 bytes each, B, G, R and one unused byte; rows from
// the top, `stride` bytes apart (at least 4 x width).
struct BgrxRows {
  std::span<const std::uint8_t> bytes;
  std::size_t stride = 0;
};

// An image the display copies pixels into.
class Image {
 public:
  virtual ~Image() = default;
  virtual std::uint32_t width() const = 0;
  virtual std::uint32_t height() const = 0;
  // The pixels of the last copy, or none when the display's pixel format is not 32-bit BGRX
  // (or nothing was copied).
  virtual std::optional<BgrxRows> bgrx() const = 0;
};

// The primary screen, opened for reading.
class ScreenSource {
 public:
  virtual ~ScreenSource() = default;
  // An image of that size; none when it cannot be made.
  virtual std::unique_ptr<Image> create_image(std::uint32_t width, std::uint32_t height) = 0;
  // Copies the screen's pixels from (x, y) on, as many as the image holds. False on failure.
  virtual bool copy(Image& into, std::int32_t x, std::int32_t y) = 0;
};

// One top-level window, as the walk sees it.
struct TopLevel {
  WindowId id = 0;      // the top-level window: a window manager's frame, or the window itself
  WindowId client = 0;  // the program's window inside it; `id` when it has no frame
  bool visible = false;
  bool minimised = false;
  std::optional<bool> cloaked;       // kept out of sight by the desktop; none when unknown
  std::optional<Rect> window_rect;   // the whole window; none when it cannot be read
  std::optional<Rect> frame_bounds;  // the part that is seen (no shadows, no invisible borders);
                                     // none when unknown
};

// One window's own content, kept off-screen while this object lives, so that the windows
// lying above it do not show in it.
class WindowRender {
 public:
  virtual ~WindowRender() = default;
  virtual std::unique_ptr<Image> create_image(std::uint32_t width, std::uint32_t height) = 0;
  // Has the window's whole content ready to be copied. False on failure.
  virtual bool render() = 0;
  // Copies the rendered content from (x, y) on, relative to the window's top-left corner
  // (window_rect), as many pixels as the image holds. False on failure.
  virtual bool copy(Image& into, std::int32_t x, std::int32_t y) = 0;
};

struct MonitorInfo {
  std::string name;
  Rect bounds;
  bool primary = false;  // as the implementation last read it; ask is_primary()
};

// Pixels R, G, B, A, rows from the top, no padding.
struct RgbaImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class Display {
 public:
  virtual ~Display() = default;

  // ---- the primary screen ----
  virtual ScreenSize screen_size() = 0;
  // None when the screen cannot be read at all.
  virtual std::unique_ptr<ScreenSource> open_screen() = 0;

  // ---- other programs' windows ----
  // The top-level windows from the top of the stack down; empty when there are none or they
  // cannot be listed.
  virtual std::vector<TopLevel> top_levels() = 0;
  // Read again, as they are now.
  virtual std::optional<Rect> window_rect(const TopLevel& window) = 0;
  virtual std::optional<Rect> frame_bounds(const TopLevel& window) = 0;
  // None when the window's content cannot be had.
  virtual std::unique_ptr<WindowRender> open_window(const TopLevel& window) = 0;
  // The active window (the program's window, not a frame), or none.
  virtual std::optional<WindowId> foreground() = 0;

  // ---- whole monitors ----
  virtual std::expected<std::vector<MonitorInfo>, std::string> monitors() = 0;
  virtual std::expected<bool, std::string> is_primary(const MonitorInfo& monitor) = 0;
  virtual std::expected<RgbaImage, std::string> capture_monitor(const MonitorInfo& monitor) = 0;
};

// Turns `rows` into R, G, B, 255 for each pixel: width x height x 4 bytes written to `out`,
// which must hold that many. False, with `out` untouched, when `rows` holds fewer rows or a
// shorter stride than that.
bool bgrx_to_rgba(const BgrxRows& rows, std::uint32_t width, std::uint32_t height, std::span<std::uint8_t> out);

}  // namespace vellorin::platform
