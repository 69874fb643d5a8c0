#pragma once
// A display for tests: a screen whose pixels a function gives, a stack of windows with what
// the walk sees of each and content of their own, monitors, failure switches for every step,
// a log of the steps taken and a count of the objects handed out and not yet destroyed.
//
// Pixels: functions of a position answer {B, G, R, X}; the screen's take screen coordinates,
// a window's take coordinates relative to its window rectangle's top-left corner.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture.hpp"

namespace vellorin::platform::fake {

using Bgrx = std::array<std::uint8_t, 4>;
using PixelAt = std::function<Bgrx(std::int32_t x, std::int32_t y)>;

// B, G, R from the position, so every pixel tells where it came from.
Bgrx position_pixel(std::int32_t x, std::int32_t y);

struct FakeWindow {
  TopLevel top;                       // what the walk sees
  std::optional<Rect> rect_now;       // what window_rect() answers; top.window_rect when unset
  std::optional<Rect> bounds_now;     // what frame_bounds() answers; top.frame_bounds when unset
  PixelAt content = position_pixel;
  bool fail_open = false;
  bool fail_render = false;
  bool fail_copy = false;
};

class FakeDisplay final : public Display {
 public:
  FakeDisplay();
  ~FakeDisplay() override;

  // ---- the screen ----
  ScreenSize size{1920, 1080};
  PixelAt screen_pixel = position_pixel;
  bool fail_open_screen = false;
  bool fail_screen_copy = false;

  // ---- images (screen and windows alike) ----
  // The create_image call of this number fails, counted from 0 since the display was made.
  std::optional<int> fail_image_at;
  bool foreign_format = false;   // images deliver no BGRX rows
  std::size_t row_padding = 0;   // bytes after each row of an image

  // ---- windows, from the top of the stack down ----
  std::vector<FakeWindow> windows;
  std::optional<WindowId> active;

  // ---- monitors ----
  std::vector<MonitorInfo> monitor_list;
  std::optional<std::string> monitors_error;
  std::map<std::string, std::string> primary_error;  // monitor name -> error of is_primary
  std::optional<std::string> capture_error;
  PixelAt monitor_pixel = position_pixel;  // relative to the monitor's corner

  // ---- what happened ----
  int live() const { return live_->load(); }  // objects handed out and not yet destroyed
  std::vector<std::string> log() const;
  void clear_log();

  ScreenSize screen_size() override;
  std::unique_ptr<ScreenSource> open_screen() override;
  std::vector<TopLevel> top_levels() override;
  std::optional<Rect> window_rect(const TopLevel& window) override;
  std::optional<Rect> frame_bounds(const TopLevel& window) override;
  std::unique_ptr<WindowRender> open_window(const TopLevel& window) override;
  std::optional<WindowId> foreground() override;
  std::expected<std::vector<MonitorInfo>, std::string> monitors() override;
  std::expected<bool, std::string> is_primary(const MonitorInfo& monitor) override;
  std::expected<RgbaImage, std::string> capture_monitor(const MonitorInfo& monitor) override;

  // For the objects handed out.
  void record(std::string entry);
  std::unique_ptr<Image> make_image(std::uint32_t width, std::uint32_t height);
  const std::shared_ptr<std::atomic<int>>& counter() const { return live_; }

 private:
  const FakeWindow* find(WindowId id) const;
  std::shared_ptr<std::atomic<int>> live_ = std::make_shared<std::atomic<int>>(0);
  int images_made_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> log_;
};

}  // namespace vellorin::platform::fake
