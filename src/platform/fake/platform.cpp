/*
 * lend wraps a display in an object that forwards every call, so a factory that must hand out an
 * owned display can return one while all calls reach a single shared display. Destroying the
 * wrapper leaves the display itself untouched.
 */
#include "platform/fake/platform.hpp"

namespace vellorin::platform::fake {

namespace {

class LentDisplay final : public Display {
 public:
  explicit LentDisplay(Display& to) : to_(to) {}

  ScreenSize screen_size() override { return to_.screen_size(); }
  std::unique_ptr<ScreenSource> open_screen() override { return to_.open_screen(); }
  std::vector<TopLevel> top_levels() override { return to_.top_levels(); }
  std::optional<Rect> window_rect(const TopLevel& window) override { return to_.window_rect(window); }
  std::optional<Rect> frame_bounds(const TopLevel& window) override { return to_.frame_bounds(window); }
  std::unique_ptr<WindowRender> open_window(const TopLevel& window) override { return to_.open_window(window); }
  std::optional<WindowId> foreground() override { return to_.foreground(); }
  std::expected<std::vector<MonitorInfo>, std::string> monitors() override { return to_.monitors(); }
  std::expected<bool, std::string> is_primary(const MonitorInfo& monitor) override { return to_.is_primary(monitor); }
  std::expected<RgbaImage, std::string> capture_monitor(const MonitorInfo& monitor) override {
    return to_.capture_monitor(monitor);
  }

 private:
  // Only a reference is held, so the lent display must outlive each wrapper made from it.
  Display& to_;
};

}  // namespace

std::unique_ptr<Display> lend(Display& display) { return std::make_unique<LentDisplay>(display); }

}  // namespace vellorin::platform::fake
