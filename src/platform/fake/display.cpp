/*
 * A scriptable Display for tests. It serves screen, window and monitor pixels from test-supplied
 * functions, records each step in a mutex-guarded log, fails at steps the test configures, and
 * counts the images, screens and renders it has handed out that still exist. Each of those objects
 * holds a Counted sharing the display's counter, so a test can see whether all were destroyed.
 * Screen and window copies fill the image through a cast to FakeImage, so they take only images
 * made by this display's make_image.
 */
#include "platform/fake/display.hpp"

#include <string>
#include <utility>

namespace vellorin::platform::fake {

namespace {

// Counts itself among the display's live objects while it exists.
class Counted {
 public:
  // The shared_ptr keeps the counter alive even if an object outlives the display; it is atomic,
  // so objects made or destroyed on different threads still count correctly.
  explicit Counted(std::shared_ptr<std::atomic<int>> counter) : counter_(std::move(counter)) { ++*counter_; }
  // A default copy would share the counter without raising it and then lower it twice on
  // destruction.
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  ~Counted() { --*counter_; }

 private:
  std::shared_ptr<std::atomic<int>> counter_;
};

class FakeImage final : public Image {
 public:
  // Stride is width x 4 plus the configured padding, e.g. width 3 with padding 4 gives rows 16
  // bytes apart.
  FakeImage(std::shared_ptr<std::atomic<int>> counter, std::uint32_t width, std::uint32_t height, std::size_t padding,
            bool foreign)
      : counted_(std::move(counter)), width_(width), height_(height), stride_(std::size_t{width} * 4 + padding),
        foreign_(foreign) {}

  std::uint32_t width() const override { return width_; }
  std::uint32_t height() const override { return height_; }
  std::optional<BgrxRows> bgrx() const override {
    // foreign_ imitates a display whose pixel format is not 32-bit BGRX; empty bytes mean nothing
    // was copied yet.
    if (foreign_ || bytes_.empty()) return std::nullopt;
    return BgrxRows{bytes_, stride_};
  }

  // Fills the image from `pixel`, starting at (x, y).
  void fill(const PixelAt& pixel, std::int32_t x, std::int32_t y) {
    // After the loop below only the padding bytes still hold 0xEE, so a converter that reads them
    // shows it in its output.
    bytes_.assign(stride_ * height_, 0xEE);  // padding bytes stay visible
    for (std::uint32_t j = 0; j < height_; ++j) {
      for (std::uint32_t i = 0; i < width_; ++i) {
        // x + i is added in 64 bits, so the sum cannot overflow a signed 32-bit int before it is
        // narrowed back; e.g. x = -2 asks for columns -2, -1, 0, ...
        const Bgrx p = pixel(static_cast<std::int32_t>(x + static_cast<std::int64_t>(i)),
                             static_cast<std::int32_t>(y + static_cast<std::int64_t>(j)));
        // Pixel i of row j starts at stride x j + 4 x i; with stride 16, pixel (1, 2) starts at
        // byte 36.
        std::copy(p.begin(), p.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(stride_ * j + std::size_t{i} * 4));
      }
    }
  }

 private:
  Counted counted_;
  std::uint32_t width_;
  std::uint32_t height_;
  std::size_t stride_;
  bool foreign_;
  std::vector<std::uint8_t> bytes_;
};

class FakeScreen final : public ScreenSource {
 public:
  explicit FakeScreen(FakeDisplay& display) : display_(display), counted_(display.counter()) {}
  std::unique_ptr<Image> create_image(std::uint32_t width, std::uint32_t height) override {
    return display_.make_image(width, height);
  }
  bool copy(Image& into, std::int32_t x, std::int32_t y) override {
    display_.record("screen.copy " + std::to_string(x) + "," + std::to_string(y));
    // The attempt is logged before the configured failure, so the log shows failed copies too.
    if (display_.fail_screen_copy) return false;
    static_cast<FakeImage&>(into).fill(display_.screen_pixel, x, y);
    return true;
  }

 private:
  FakeDisplay& display_;
  Counted counted_;
};

class FakeRender final : public WindowRender {
 public:
  FakeRender(FakeDisplay& display, const FakeWindow& window) : display_(display), window_(window),
                                                               counted_(display.counter()) {}
  std::unique_ptr<Image> create_image(std::uint32_t width, std::uint32_t height) override {
    return display_.make_image(width, height);
  }
  bool render() override {
    display_.record("window.render");
    // A failed render leaves rendered_ false, so every later copy on this object fails as well.
    rendered_ = !window_.fail_render;
    return rendered_;
  }
  bool copy(Image& into, std::int32_t x, std::int32_t y) override {
    display_.record("window.copy " + std::to_string(x) + "," + std::to_string(y));
    if (!rendered_ || window_.fail_copy) return false;
    static_cast<FakeImage&>(into).fill(window_.content, x, y);
    return true;
  }

 private:
  FakeDisplay& display_;
  FakeWindow window_;  // a copy: the test may change the list meanwhile
  Counted counted_;
  bool rendered_ = false;
};

}  // namespace

// The bytes come from the position: B = x mod 256, G = y mod 256, R = (x + y) mod 256, last byte
// 0x5A; e.g. (300, -1) gives B 44, G 255, R 43, so a test can tell where a pixel was read.
Bgrx position_pixel(std::int32_t x, std::int32_t y) {
  return Bgrx{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x + y), 0x5A};
}

FakeDisplay::FakeDisplay() = default;
FakeDisplay::~FakeDisplay() = default;

void FakeDisplay::record(std::string entry) {
  std::lock_guard<std::mutex> g(mutex_);
  log_.push_back(std::move(entry));
}

std::vector<std::string> FakeDisplay::log() const {
  std::lock_guard<std::mutex> g(mutex_);
  return log_;
}

void FakeDisplay::clear_log() {
  std::lock_guard<std::mutex> g(mutex_);
  log_.clear();
}

std::unique_ptr<Image> FakeDisplay::make_image(std::uint32_t width, std::uint32_t height) {
  record("create_image " + std::to_string(width) + "x" + std::to_string(height));
  // Every request is counted, failed ones included; fail_image_at names the 0-based request that
  // fails, e.g. 1 makes the second image fail.
  const int n = images_made_++;
  if (fail_image_at && n == *fail_image_at) return nullptr;
  return std::make_unique<FakeImage>(live_, width, height, row_padding, foreign_format);
}

ScreenSize FakeDisplay::screen_size() { return size; }

std::unique_ptr<ScreenSource> FakeDisplay::open_screen() {
  record("open_screen");
  if (fail_open_screen) return nullptr;
  return std::make_unique<FakeScreen>(*this);
}

std::vector<TopLevel> FakeDisplay::top_levels() {
  std::vector<TopLevel> out;
  // The order of `windows` is the stack order the walk sees, top first.
  for (const auto& w : windows) out.push_back(w.top);
  return out;
}

// Linear search; when two windows share an id, the first one wins.
const FakeWindow* FakeDisplay::find(WindowId id) const {
  for (const auto& w : windows)
    if (w.top.id == id) return &w;
  return nullptr;
}

std::optional<Rect> FakeDisplay::window_rect(const TopLevel& window) {
  const FakeWindow* w = find(window.id);
  if (w == nullptr) return std::nullopt;
  // rect_now lets a test move a window between the walk and the second read; without it the walk's
  // own value comes back.
  return w->rect_now ? w->rect_now : w->top.window_rect;
}

std::optional<Rect> FakeDisplay::frame_bounds(const TopLevel& window) {
  const FakeWindow* w = find(window.id);
  if (w == nullptr) return std::nullopt;
  return w->bounds_now ? w->bounds_now : w->top.frame_bounds;
}

std::unique_ptr<WindowRender> FakeDisplay::open_window(const TopLevel& window) {
  record("open_window " + std::to_string(window.id));
  const FakeWindow* w = find(window.id);
  if (w == nullptr || w->fail_open) return nullptr;
  return std::make_unique<FakeRender>(*this, *w);
}

std::optional<WindowId> FakeDisplay::foreground() { return active; }

std::expected<std::vector<MonitorInfo>, std::string> FakeDisplay::monitors() {
  if (monitors_error) return std::unexpected(*monitors_error);
  return monitor_list;
}

std::expected<bool, std::string> FakeDisplay::is_primary(const MonitorInfo& monitor) {
  record("is_primary " + monitor.name);
  // Errors are set per monitor name, so a test can fail one monitor while the others answer.
  if (auto it = primary_error.find(monitor.name); it != primary_error.end()) return std::unexpected(it->second);
  return monitor.primary;
}

std::expected<RgbaImage, std::string> FakeDisplay::capture_monitor(const MonitorInfo& monitor) {
  record("capture_monitor " + monitor.name);
  if (capture_error) return std::unexpected(*capture_error);
  RgbaImage out;
  // The size comes from the bounds, e.g. (-1920, 0, 0, 1080) gives 1920 x 1080; pixels are asked
  // for from the monitor's own top-left corner at (0, 0), not in screen coordinates.
  out.width = static_cast<std::uint32_t>(monitor.bounds.right - monitor.bounds.left);
  out.height = static_cast<std::uint32_t>(monitor.bounds.bottom - monitor.bounds.top);
  out.rgba.reserve(std::size_t{out.width} * out.height * 4);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const Bgrx p = monitor_pixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
      // BGRX to RGBA: byte 2 is red, byte 1 green, byte 0 blue, and alpha is always 255.
      out.rgba.insert(out.rgba.end(), {p[2], p[1], p[0], 255});
    }
  }
  return out;
}

}  // namespace vellorin::platform::fake
