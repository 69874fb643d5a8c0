// Waiting for the screen to show the pages' last frames, over the fake shell and display: a
// "screen" whose pixel under each window's frame mark follows the mark only after some reads,
// as a busy machine's does.

#include "capture/shown.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "platform/fake/display.hpp"
#include "shell/fake/fake.hpp"

namespace vellorin {
namespace {

using namespace std::chrono_literals;
using platform::fake::Bgrx;
using platform::fake::FakeDisplay;
using shell::fake::FakeApp;
using shell::fake::FakeWindow;

constexpr std::string_view kBoth[] = {"overlay", "toolbar"};

// The screen: grey 100 everywhere; where a window's mark lies, 3 lighter while the screen shows
// that mark lighter. A flip reaches the screen after `lag` reads of that pixel (never when
// negative).
struct LaggingScreen {
  FakeApp app;
  FakeDisplay display;
  int lag = 3;
  std::map<std::string, bool> shown;  // what the screen shows of each window's mark
  std::map<std::string, int> reads_left;
  std::vector<std::pair<std::int32_t, std::int32_t>> read_at;

  LaggingScreen() {
    for (const char* label : {"overlay", "toolbar"}) {
      FakeWindow& w = app.add_window(label);
      w.visible = true;
      w.on_flip = [this](FakeWindow& flipped) { reads_left[flipped.label()] = lag; };
    }
    app.window("overlay")->position = {0, 0};
    app.window("toolbar")->position = {60, 200};
    display.screen_pixel = [this](std::int32_t x, std::int32_t y) {
      read_at.emplace_back(x, y);
      std::uint8_t level = 100;
      for (const char* label : {"overlay", "toolbar"}) {
        FakeWindow* w = app.window(label);
        if (w == nullptr || w->position.x != x || w->position.y != y) continue;
        auto left = reads_left.find(label);
        if (left != reads_left.end() && left->second >= 0 && left->second-- == 0) shown[label] = w->mark_lighter;
        if (shown[label]) level += 3;
      }
      return Bgrx{level, level, level, 0};
    };
  }
};

// How the wait ends for one window, by how the screen follows its flip: the pixel is read once
// before the flip and then until it shows the flip, and no longer; a screen that never follows
// is read until the bound and the wait says it was not seen; so is a page whose window is gone
// by the time its mark is looked at or flipped.
TEST(WaitUntilShown, EndsAsTheScreenFollowsOrAtTheBound) {
  struct Case {
    const char* what;
    int lag;                      // reads after the flip before the screen shows it; -1: never
    const char* gone_at;          // the window operation that finds the window gone, if any
    bool seen;
    std::optional<std::size_t> reads;  // of the mark's pixel, when the count is known
  };
  const Case cases[] = {
      {"seen at the first look", 0, nullptr, true, 2},
      {"seen after a few polls", 3, nullptr, true, 5},
      {"a slow screen", 40, nullptr, true, 42},
      {"never seen", -1, nullptr, false, std::nullopt},
      {"the window gone before its mark is looked at", 3, "frame_mark", false, 0},
      {"the window gone before its mark is flipped", 3, "flip_frame_mark", false, 1},
  };
  constexpr std::string_view overlay[] = {"overlay"};
  constexpr auto bound = 80ms;
  for (const Case& c : cases) {
    LaggingScreen s;
    s.lag = c.lag;
    if (c.gone_at != nullptr) s.app.window("overlay")->failures.fail(c.gone_at, "the window is gone");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_until_shown(s.app, s.display, overlay, c.seen ? 10s : bound), c.seen) << c.what;
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.reads) {
      EXPECT_EQ(s.read_at.size(), *c.reads) << c.what;
    }
    if (c.seen) {
      EXPECT_TRUE(s.shown["overlay"]) << c.what;
    }
    if (c.lag < 0) {
      // It went on looking until the bound, and then ended.
      EXPECT_GE(took, bound) << c.what;
      EXPECT_GT(s.read_at.size(), 2u) << c.what;
      EXPECT_FALSE(s.shown["overlay"]) << c.what;
    }
  }
}

TEST(WaitUntilShown, EndsOnceTheScreenShowsEveryShownWindowsFlip) {
  LaggingScreen s;
  s.app.window("toolbar")->visible = false;  // a hidden window is not waited for
  EXPECT_TRUE(wait_until_shown(s.app, s.display, kBoth, 5s));
  EXPECT_EQ(s.app.window("overlay")->mark_flips, 1);
  EXPECT_EQ(s.app.window("toolbar")->mark_flips, 0);
  EXPECT_TRUE(s.shown["overlay"]);

  // The other way round the next time; both windows now.
  s.app.window("toolbar")->visible = true;
  EXPECT_TRUE(wait_until_shown(s.app, s.display, kBoth, 5s));
  EXPECT_FALSE(s.shown["overlay"]);
  EXPECT_TRUE(s.shown["toolbar"]);
  EXPECT_EQ(s.app.window("overlay")->mark_flips, 2);
  EXPECT_EQ(s.app.window("toolbar")->mark_flips, 1);
}

TEST(WaitUntilShown, ReadsTheMarksRelativeToThePrimaryMonitor) {
  LaggingScreen s;
  s.app.monitors = {shell::Monitor{"left", {-1280, 0}, {1280, 1024}, 1, false},
                    shell::Monitor{"main", {100, 50}, {1920, 1080}, 1, true}};
  s.app.window("overlay")->position = {100, 50};
  // The screen's pixel under the overlay's mark, which is (0, 0) of the primary monitor.
  s.display.screen_pixel = [&, inner = s.display.screen_pixel](std::int32_t x, std::int32_t y) {
    return inner(x + 100, y + 50);
  };
  constexpr std::string_view overlay[] = {"overlay"};
  EXPECT_TRUE(wait_until_shown(s.app, s.display, overlay, 5s));
  EXPECT_EQ(s.read_at.front(), std::make_pair(100, 50));
}

TEST(WaitUntilShown, GivesUpAtTheBoundWhenTheScreenDoesNotFollow) {
  LaggingScreen s;
  s.lag = -1;
  EXPECT_FALSE(wait_until_shown(s.app, s.display, kBoth, 60ms));
  EXPECT_EQ(s.app.window("overlay")->mark_flips, 1);
  EXPECT_EQ(s.app.window("toolbar")->mark_flips, 1);
}

TEST(WaitUntilShown, ReadsAWindowThatIsBeingMovedOnceItIsInPlace) {
  LaggingScreen s;
  FakeWindow& toolbar = *s.app.window("toolbar");
  toolbar.placed_from = 5;  // the window system has it in place from the fifth look on
  toolbar.on_flip = [&](FakeWindow& w) {
    EXPECT_GT(w.mark_looks, w.placed_from) << "flipped before the window was in place";
    s.reads_left[w.label()] = s.lag;
  };
  EXPECT_TRUE(wait_until_shown(s.app, s.display, kBoth, 5s));
  EXPECT_EQ(toolbar.mark_flips, 1);
  EXPECT_TRUE(s.shown["toolbar"]);
}

TEST(WaitUntilShown, FlipsTwoMarksOnOnePixelOneAfterTheOther) {
  LaggingScreen s;
  s.app.window("toolbar")->position = {0, 0};
  for (const char* label : {"overlay", "toolbar"}) {
    const std::string other = std::string(label) == "overlay" ? "toolbar" : "overlay";
    s.app.window(label)->on_flip = [&s, other](FakeWindow& w) {
      // The other one is either not flipped yet or already on the screen.
      FakeWindow* o = s.app.window(other);
      EXPECT_TRUE(o->mark_flips == 0 || s.shown[other] == o->mark_lighter);
      s.reads_left[w.label()] = s.lag;
    };
  }
  // Both at one pixel: the screen shows the sum, 3 per lighter mark.
  EXPECT_TRUE(wait_until_shown(s.app, s.display, kBoth, 5s));
  EXPECT_EQ(s.app.window("overlay")->mark_flips, 1);
  EXPECT_EQ(s.app.window("toolbar")->mark_flips, 1);
}

TEST(WaitUntilShown, AnUnreadableScreenOrAWindowThatCannotFlipEndsTheWaitAtOnce) {
  {
    LaggingScreen s;
    s.display.fail_screen_copy = true;
    EXPECT_FALSE(wait_until_shown(s.app, s.display, kBoth, 10s));
    EXPECT_EQ(s.app.window("overlay")->mark_flips, 0);
  }
  {
    LaggingScreen s;
    s.app.window("overlay")->failures.fail("flip_frame_mark", "the window is gone");
    EXPECT_FALSE(wait_until_shown(s.app, s.display, kBoth, 10s));
    EXPECT_EQ(s.app.window("toolbar")->mark_flips, 1);  // the other one is still waited for
    EXPECT_TRUE(s.shown["toolbar"]);
  }
  {
    LaggingScreen s;  // no such windows: nothing to wait for
    constexpr std::string_view none[] = {"nowhere"};
    EXPECT_TRUE(wait_until_shown(s.app, s.display, none, 10s));
  }
}

TEST(MovedAsMark, WantsAboutThreeLevelsTheFlipsWayInEveryColour) {
  struct Case {
    const char* what;
    Bgrx before, after;
    bool lighter, moved;
  };
  const Case cases[] = {
      {"3 lighter", {126, 126, 126, 0}, {129, 129, 129, 0}, true, true},
      {"3 darker", {129, 129, 129, 0}, {126, 126, 126, 0}, false, true},
      {"rounded 2 and 3", {61, 38, 14, 0}, {64, 41, 16, 0}, true, true},
      {"the other way", {126, 126, 126, 0}, {129, 129, 129, 0}, false, false},
      {"unchanged", {126, 126, 126, 0}, {126, 126, 126, 0}, true, false},
      {"1 level only", {126, 126, 126, 0}, {127, 127, 127, 0}, true, false},
      {"one channel back", {126, 126, 126, 0}, {129, 129, 125, 0}, true, false},
      {"something else changed there", {126, 126, 126, 0}, {200, 200, 200, 0}, true, false},
      {"the unused byte does not count", {126, 126, 126, 9}, {129, 129, 129, 0}, true, true},
  };
  for (const auto& c : cases) EXPECT_EQ(moved_as_mark(c.before, c.after, c.lighter), c.moved) << c.what;
}

}  // namespace
}  // namespace vellorin
