// The lens's captures over the fake display: the screen area a request reads, the frame's
// bytes, the window walk and its cut, every failure with nothing left held, and the cursor and
// foreground queries.

#include "capture/capture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "platform/fake/display.hpp"
#include "shell/fake/fake.hpp"

namespace vellorin {
namespace {

using platform::Rect;
using platform::TopLevel;
using platform::fake::Bgrx;
using platform::fake::FakeDisplay;
using platform::fake::FakeWindow;
using platform::fake::position_pixel;
using shell::fake::FakeApp;
using ::testing::ElementsAre;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

struct Header {
  std::int32_t x, y, w, h;
};

Header header_of(const std::string& frame) {
  EXPECT_GE(frame.size(), 16u);
  Header h{};
  const auto* b = reinterpret_cast<const std::uint8_t*>(frame.data());
  auto le = [&](int at) {
    return static_cast<std::int32_t>(std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 |
                                     std::uint32_t{b[at + 2]} << 16 | std::uint32_t{b[at + 3]} << 24);
  };
  h.x = le(0);
  h.y = le(4);
  h.w = le(8);
  h.h = le(12);
  EXPECT_EQ(frame.size(), 16u + 4u * static_cast<std::size_t>(h.w) * static_cast<std::size_t>(h.h));
  return h;
}

// R, G, B, A of the frame's pixel (i, j).
std::array<std::uint8_t, 4> pixel_of(const std::string& frame, int i, int j) {
  const Header h = header_of(frame);
  const std::size_t at = 16 + (static_cast<std::size_t>(j) * h.w + i) * 4;
  const auto* b = reinterpret_cast<const std::uint8_t*>(frame.data()) + at;
  return {b[0], b[1], b[2], b[3]};
}

// The RGBA the fake's position pixel becomes.
std::array<std::uint8_t, 4> rgba_at(std::int32_t x, std::int32_t y) {
  const Bgrx p = position_pixel(x, y);
  return {p[2], p[1], p[0], 255};
}

// ---- the screen area ----

struct ClampCase {
  const char* what;
  CaptureRequest request;
  ScreenArea area;
};

TEST(ClampToScreen, HoldsTheAreaOnTheScreenAndAtLeastOnePixel) {
  const ClampCase cases[] = {
      {"inside", {100, 50, 20, 10}, {100, 50, 20, 10}},
      {"size 0 reads one pixel", {100, 50, 0, 0}, {100, 50, 1, 1}},
      {"left of the screen keeps its part on it", {-50, 0, 100, 10}, {0, 0, 50, 10}},
      {"wholly left of the screen", {-500, -500, 100, 100}, {0, 0, 1, 1}},
      {"at the right edge", {1920, 0, 10, 10}, {1919, 0, 1, 10}},
      {"far past the right edge", {50000, 2000, 10, 10}, {1919, 1079, 1, 1}},
      {"reaching past right and bottom", {1900, 1070, 100, 100}, {1900, 1070, 20, 10}},
      {"the sum wraps to negative", {kMax - 10, 0, 100, 5}, {1919, 0, 1, 5}},
      {"the widest request from the far left", {kMin, kMin, kU32Max, kU32Max}, {0, 0, 1920, 1080}},
      {"the widest request from 0 wraps", {0, 0, kU32Max, kU32Max}, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clamp_to_screen(c.request, 1920, 1080), c.area) << c.what;
  }
}

TEST(CaptureFrame, HeaderIsLittleEndianAndSigned) {
  std::string frame = frame_with_header(-2, -300, 3, 1);
  const std::uint8_t want[16] = {0xFE, 0xFF, 0xFF, 0xFF, 0xD4, 0xFE, 0xFF, 0xFF, 3, 0, 0, 0, 1, 0, 0, 0};
  ASSERT_EQ(frame.size(), 16u + 12u);
  EXPECT_EQ(std::memcmp(frame.data(), want, 16), 0);
  EXPECT_EQ(frame_pixels(frame).size(), 12u);
}

// ---- capture_region ----

TEST(CaptureRegion, ReadsTheScreenAsRgbaWithFullAlpha) {
  FakeDisplay display;
  display.row_padding = 12;  // rows of the display's image lie further apart than the frame's
  auto frame = capture_region(display, {-3, 7, 8, 2});
  ASSERT_TRUE(frame) << frame.error();
  const Header h = header_of(*frame);
  EXPECT_EQ(h.x, 0);
  EXPECT_EQ(h.y, 7);
  EXPECT_EQ(h.w, 5);
  EXPECT_EQ(h.h, 2);
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pixel_of(*frame, i, j), rgba_at(i, 7 + j)) << i << "," << j;
  EXPECT_THAT(display.log(), ElementsAre("open_screen", "create_image 5x2", "screen.copy 0,7"));
  EXPECT_EQ(display.live(), 0);
}

struct FailCase {
  const char* error;
  std::function<void(FakeDisplay&)> arrange;
};

TEST(CaptureRegion, EveryFailureNamesItsStepAndReleasesEverything) {
  const FailCase cases[] = {
      {"screen size not available", [](FakeDisplay& d) { d.size = {0, 1080}; }},
      {"screen size not available", [](FakeDisplay& d) { d.size = {1920, -1}; }},
      {"screen DC not available", [](FakeDisplay& d) { d.fail_open_screen = true; }},
      {"bitmap not created", [](FakeDisplay& d) { d.fail_image_at = 0; }},
      {"BitBlt failed", [](FakeDisplay& d) { d.fail_screen_copy = true; }},
      {"GetDIBits failed", [](FakeDisplay& d) { d.foreign_format = true; }},
  };
  for (const auto& c : cases) {
    FakeDisplay display;
    c.arrange(display);
    auto frame = capture_region(display, {10, 10, 4, 4});
    ASSERT_FALSE(frame) << c.error;
    EXPECT_EQ(frame.error(), c.error);
    EXPECT_EQ(display.live(), 0) << c.error;
  }
}

// ---- capture_window_region ----

// A window at `rect`, visible, with its visible frame `bounds` (none: unknown).
FakeWindow window(platform::WindowId id, Rect rect, std::optional<Rect> bounds = std::nullopt) {
  FakeWindow w;
  w.top = TopLevel{id, id, true, false, false, rect, bounds};
  return w;
}

class WindowCapture : public ::testing::Test {
 protected:
  WindowCapture() {
    app.add_window("overlay").handle = 1001;
    app.add_window("toolbar").handle = 1002;
  }

  // The id of the window the walk picks for a lens centred on (cx, cy), or the error.
  std::string picked(std::int32_t cx, std::int32_t cy) {
    display.clear_log();
    auto frame = capture_window_region(app, display, {cx - 2, cy - 2, 4, 4});
    if (!frame) return frame.error();
    for (const auto& entry : display.log())
      if (entry.starts_with("open_window ")) return entry.substr(12);
    return "?";
  }

  FakeApp app;
  FakeDisplay display;
};

TEST_F(WindowCapture, TheWalkSkipsWindowsInItsOrderAndTakesTheFirstThatHoldsTheCentre) {
  const Rect all{0, 0, 800, 600};
  auto own_overlay = window(1001, all);                  // our overlay, unframed
  auto own_toolbar = window(50, all);                    // a frame around our toolbar
  own_toolbar.top.client = 1002;
  auto hidden = window(60, all);
  hidden.top.visible = false;
  auto minimised = window(61, all);
  minimised.top.minimised = true;
  auto cloaked = window(62, all);
  cloaked.top.cloaked = true;
  auto elsewhere = window(63, {700, 0, 800, 100});
  auto shadow_only = window(64, all, Rect{300, 300, 800, 600});  // its visible frame misses the centre
  auto unknown_cloak = window(65, {0, 0, 400, 400});             // cloaking unknown counts as not cloaked
  unknown_cloak.top.cloaked = std::nullopt;
  auto below = window(66, all);
  display.windows = {own_overlay, own_toolbar, hidden, minimised, cloaked, elsewhere, shadow_only, unknown_cloak,
                     below};
  EXPECT_EQ(picked(100, 100), "65");
  EXPECT_EQ(picked(500, 500), "64");  // inside the frame bounds now
  EXPECT_EQ(picked(500, 200), "66");
}

TEST_F(WindowCapture, BoundsFallBackToTheWindowRectangleThenToNothing) {
  auto no_frame = window(70, {0, 0, 200, 200});
  auto nothing = window(71, {0, 0, 800, 600});
  nothing.top.window_rect.reset();  // no bounds at all: contains nothing
  display.windows = {nothing, no_frame};
  EXPECT_EQ(picked(100, 100), "70");
  EXPECT_EQ(picked(300, 300), "no window under the lens");
  display.windows.clear();
  EXPECT_EQ(picked(100, 100), "no window under the lens");
}

TEST_F(WindowCapture, TheCentreUsesHalvesOfTheSizeAndTheBoundsAreHalfOpen) {
  display.windows = {window(80, {0, 0, 100, 100})};
  // Centre (99, 99): inside; (100, 100): outside.
  EXPECT_TRUE(capture_window_region(app, display, {90, 90, 19, 19}));
  EXPECT_EQ(capture_window_region(app, display, {90, 90, 20, 20}).error(), "no window under the lens");
}

TEST_F(WindowCapture, TheCutKeepsToTheVisibleFrameAndTheHeaderSaysWhere) {
  // A window left of the primary monitor's origin with 10 px of shadow round its frame.
  auto w = window(90, {-110, 40, 100, 240}, Rect{-100, 50, 90, 230});
  display.windows = {w};
  auto frame = capture_window_region(app, display, {-150, 30, 100, 100});
  ASSERT_TRUE(frame) << frame.error();
  const Header h = header_of(*frame);
  EXPECT_EQ(h.x, -100);
  EXPECT_EQ(h.y, 50);
  EXPECT_EQ(h.w, 50);
  EXPECT_EQ(h.h, 80);
  // The content is read relative to the window rectangle's corner: (10, 10) on.
  EXPECT_THAT(display.log(), ElementsAre("open_window 90", "create_image 50x80", "window.render", "window.copy 10,10"));
  EXPECT_EQ(pixel_of(*frame, 0, 0), rgba_at(10, 10));
  EXPECT_EQ(pixel_of(*frame, 49, 79), rgba_at(59, 89));
  EXPECT_EQ(display.live(), 0);
}

TEST_F(WindowCapture, EveryFailureNamesItsStepAndReleasesEverything) {
  const FailCase cases[] = {
      // Found by its frame bounds, but its rectangle cannot be read.
      {"GetWindowRect failed", [](FakeDisplay& d) { d.windows[0].top.window_rect.reset(); }},
      {"empty window", [](FakeDisplay& d) { d.windows[0].rect_now = Rect{10, 10, 10, 50}; }},
      {"empty window", [](FakeDisplay& d) { d.windows[0].rect_now = Rect{10, 10, 50, 5}; }},
      {"lens outside the window", [](FakeDisplay& d) { d.windows[0].bounds_now = Rect{500, 500, 600, 600}; }},
      {"window DC not available", [](FakeDisplay& d) { d.windows[0].fail_open = true; }},
      {"bitmap not created", [](FakeDisplay& d) { d.fail_image_at = 0; }},
      {"PrintWindow failed", [](FakeDisplay& d) { d.windows[0].fail_render = true; }},
      {"BitBlt failed", [](FakeDisplay& d) { d.windows[0].fail_copy = true; }},
      {"GetDIBits failed", [](FakeDisplay& d) { d.foreign_format = true; }},
      {"window render empty", [](FakeDisplay& d) { d.windows[0].content = [](std::int32_t, std::int32_t) {
         return Bgrx{0, 0, 0, 0xFF};  // the unused byte does not count
       }; }},
  };
  for (const auto& c : cases) {
    FakeDisplay fresh;
    fresh.windows = {window(95, {0, 0, 400, 300}, Rect{0, 0, 400, 300})};
    c.arrange(fresh);
    auto frame = capture_window_region(app, fresh, {100, 100, 20, 20});
    ASSERT_FALSE(frame) << c.error;
    EXPECT_EQ(frame.error(), c.error);
    EXPECT_EQ(fresh.live(), 0) << c.error;
  }
}

TEST_F(WindowCapture, TheRequestsOwnEdgesWrapAt32Bits) {
  display.windows = {window(96, {0, 0, 400, 300})};
  auto frame = capture_window_region(app, display, {398, 10, 3, 3});
  ASSERT_TRUE(frame);
  EXPECT_EQ(header_of(*frame).w, 2);  // cut at the window's right edge
  // w = 2^32 - 1 is -1 as a signed number, half of it 0: the centre is x itself and lies in the
  // window, but x + w wraps to x - 1, left of the lens's start.
  EXPECT_EQ(capture_window_region(app, display, {399, 10, kU32Max, 1}).error(), "lens outside the window");
  EXPECT_EQ(display.live(), 0);
}

// ---- cursor and foreground ----

TEST(CursorPosition, IsRelativeToTheOverlayAndNullWhenUnreadable) {
  FakeApp app;
  EXPECT_FALSE(cursor_position(app));  // no overlay
  auto& overlay = app.add_window("overlay");
  overlay.position = {1920, 0};
  app.cursor = {10, -20};  // on a monitor left of the primary one
  EXPECT_EQ(cursor_position(app), (std::array<double, 2>{-1910, -20}));
  app.failures.fail("cursor_position", "no pointer");
  EXPECT_FALSE(cursor_position(app));
  app.failures.heal("cursor_position");
  overlay.failures.fail("outer_position", "gone");
  EXPECT_FALSE(cursor_position(app));
}

TEST(ForegroundWindow, OwnWindowsAndNoneAreZero) {
  FakeApp app;
  FakeDisplay display;
  EXPECT_EQ(foreground_window(app, display), 0u);
  display.active = 4242;
  EXPECT_EQ(foreground_window(app, display), 4242u);
  EXPECT_EQ(foreground_window(app, display), 4242u);
  app.add_window("toolbar").handle = 4242;
  EXPECT_EQ(foreground_window(app, display), 0u);
  app.add_window("overlay").handle = std::nullopt;  // no handle yet: passed over
  display.active = 7;
  EXPECT_EQ(foreground_window(app, display), 7u);
}

}  // namespace
}  // namespace vellorin
