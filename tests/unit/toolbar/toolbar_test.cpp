/*
 * Exercises the toolbar functions against the fake shell. set_toolbar_frame moves the toolbar by a
 * delta that it scales and rounds in physical pixels, then resizes and raises it, and publishes
 * its strip through publish_strip_rect. That call converts the strip into the overlay's logical
 * coordinates and emits it as JSON. Each test drives a FakeApp that holds a "toolbar" and an
 * "overlay" window, injects failures by operation name with failures.fail and heal, and checks the
 * fake's call log, where queries end in "?", together with the emitted events. Further tests cover
 * toolbar_space, vertical centring, and the raise, show, focus and toggle helpers.
 */
#include "toolbar/toolbar.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "shell/fake/fake.hpp"

namespace vellorin {
namespace {

using shell::fake::FakeApp;
using shell::fake::FakeWindow;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Non-finite inputs, used to check that sizes and positions are clamped and that the published
// JSON carries null for them.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A primary monitor at scale 1.0 with the given physical rectangle.
shell::Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
  return shell::Monitor{"m", {x, y}, {w, h}, 1.0, true};
}

// A toolbar at (100, 50), 56 x 560, on a 1920 x 1080 monitor; an overlay covering it.
class Toolbar : public ::testing::Test {
 protected:
  // The toolbar sits 100 px from the monitor's left edge and 50 from its top, which leaves 1764 px
  // to its right and 470 below at scale 1. The overlay covers that monitor from the origin.
  Toolbar() : toolbar(app.add_window("toolbar")), overlay(app.add_window("overlay")) {
    toolbar.position = {100, 50};
    toolbar.size = {56, 560};
    toolbar.monitor = monitor(0, 0, 1920, 1080);
    overlay.position = {0, 0};
    overlay.size = {1920, 1080};
  }

  // Returns the payload of every event emitted so far and records a test failure for any event
  // other than the toolbar-rect one, so stray events are caught.
  std::vector<std::string> payloads() const {
    std::vector<std::string> out;
    for (const auto& e : app.events()) {
      EXPECT_EQ(e.event, "vellorin://toolbar-rect");
      out.push_back(e.payload);
    }
    return out;
  }

  FakeApp app;
  FakeWindow& toolbar;
  FakeWindow& overlay;
};

// Builds a frame with the given logical size and move delta, and with the strip fixed at (0, 0),
// 56 x 560. The tests below show the field order as width, height, dx, dy, then the strip's x, y,
// w and h.
ToolbarFrame frame_of(double dx, double dy, double width = 56, double height = 560) {
  return ToolbarFrame{width, height, dx, dy, 0, 0, 56, 560};
}

// ---- set_toolbar_frame: the move ----

struct MoveCase {
  const char* name;
  double scale;
  shell::PhysicalPosition from;
  double dx, dy;
  shell::PhysicalPosition to;
};

TEST_F(Toolbar, MoveRoundsTheNewCoordinateAndClampsIt) {
  const MoveCase cases[] = {
      {"half pixel right", 1, {100, 100}, 0.5, 0.5, {101, 101}},
      {"half pixel from the negative side", 1, {-100, -100}, 0.5, 0.5, {-100, -100}},
      {"scale 1.5", 1.5, {60, 60}, -13, -13, {41, 41}},
      {"a fraction is still a move", 1, {100, 100}, 0.2, -0.2, {100, 100}},
      {"only dy", 2, {10, 10}, 0, 3.25, {10, 17}},
      {"huge deltas", 1, {0, 0}, 1e300, -1e300, {32767, -32767}},
      {"infinite deltas", 1, {0, 0}, kInf, -kInf, {32767, -32767}},
      {"beyond the range from a far position", 1, {32000, -32000}, 5000, -5000, {32767, -32767}},
      {"scale 0 is taken as 1", 0, {100, 100}, 10, -10, {110, 90}},
      {"infinite scale is taken as 1", kInf, {100, 100}, 10, -10, {110, 90}},
      {"no scale is taken as 1", kNaN, {100, 100}, 10, -10, {110, 90}},
      {"infinite delta at scale 0", 0, {0, 0}, kInf, 1, {32767, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toolbar.scale = c.scale;
    toolbar.position = c.from;
    app.clear_log();
    // Every case here has a nonzero delta, so the third log entry is the set_position that follows
    // the scale and position reads, even when rounding leaves the window where it was.
    ASSERT_TRUE(set_toolbar_frame(app, frame_of(c.dx, c.dy)));
    EXPECT_EQ(toolbar.position, c.to);
    EXPECT_EQ(app.log().at(2), "toolbar.set_position " + std::to_string(c.to.x) + "," + std::to_string(c.to.y));
  }
}

// After the reads of scale 1.5 and position (100, 50), the move lands at (100 - 19.5, 50 + 3),
// rounded to (81, 53). The logical size 40 x 300 is logged as 60x450, and the publication queries
// both windows afresh only after the resize and the raise.
TEST_F(Toolbar, MoveReadsScaleThenPositionAndPublishesAfterTheChange) {
  toolbar.scale = 1.5;
  ASSERT_TRUE(set_toolbar_frame(app, ToolbarFrame{40, 300, -13, 2, 4, 6, 8, 10}));
  EXPECT_THAT(app.log(), ElementsAre("toolbar.scale_factor?", "toolbar.outer_position?", "toolbar.set_position 81,53",
                                     "toolbar.set_size_logical 60x450", "toolbar.raise", "toolbar.outer_position?",
                                     "toolbar.scale_factor?", "overlay.outer_position?", "overlay.scale_factor?"));
  // The strip is measured from where the window is now: 4 * 1.5 + 81.
  EXPECT_THAT(payloads(), ElementsAre(R"({"x":87,"y":62,"w":12,"h":15})"));
}

// A zero delta, negative zero included, skips the scale and position reads and the move itself.
// The resize, the raise and the publication still happen, so a pure resize is published too.
TEST_F(Toolbar, NoMoveReadsNeitherScaleNorPositionButStillResizesRaisesAndPublishes) {
  for (double zero : {0.0, -0.0}) {
    app.clear_log();
    app.clear_events();
    ASSERT_TRUE(set_toolbar_frame(app, frame_of(zero, zero, 70, 400)));
    EXPECT_THAT(app.log(), ElementsAre("toolbar.set_size_logical 70x400", "toolbar.raise", "toolbar.outer_position?",
                                       "toolbar.scale_factor?", "overlay.outer_position?", "overlay.scale_factor?"));
    EXPECT_EQ(toolbar.position, (shell::PhysicalPosition{100, 50}));
    EXPECT_EQ(payloads().size(), 1u);
  }
}

// ---- set_toolbar_frame: the size ----

TEST_F(Toolbar, SizeIsAtLeastOneAndAtMostWhatAWindowCanHold) {
  // Each dimension is rounded and then held between 1 and 32767, and NaN becomes 1. So 0.4 rounds
  // to 0 and is raised to 1, 560.6 rounds to 561, and 1e12 or infinity stop at 32767.
  struct Case {
    double width, height;
    shell::PhysicalSize want;
  } cases[] = {
      {0, -5, {1, 1}},
      {0.4, 1, {1, 1}},
      {kNaN, kNaN, {1, 1}},
      {-kInf, 3, {1, 3}},
      {kInf, 1e12, {32767, 32767}},
      {56.4, 560.6, {56, 561}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    ASSERT_TRUE(set_toolbar_frame(app, frame_of(0, 0, c.width, c.height)));
    EXPECT_EQ(toolbar.size, c.want);
  }
}

// ---- set_toolbar_frame and publish_strip_rect: errors and what stays ----

struct FailureCase {
  const char* name;
  std::function<void(FakeApp&)> arrange;
  ToolbarFrame frame;
  std::string error;
  std::vector<std::string> log;  // what happened before the failure ended it
  bool published;
};

// The steps run in a fixed order: toolbar lookup, scale read, position read, move, resize, raise,
// and then the publication's overlay lookup, its queries and the emit. The first failure returns
// its error unchanged, nothing is emitted, and nothing done before the failure is undone.
TEST_F(Toolbar, FrameStopsAtTheFirstFailureAndKeepsWhatItDid) {
  const ToolbarFrame move = frame_of(10, 0, 60, 500);
  const ToolbarFrame stay = frame_of(0, 0, 60, 500);
  // The stay frame has no delta, so its cases show the publication's own toolbar position query
  // failing, not the one made for the move.
  const std::vector<FailureCase> cases = {
      {"no toolbar, no overlay",
       [](FakeApp& a) {
         a.remove_window("toolbar");
         a.remove_window("overlay");
       },
       move,
       "toolbar window not found",
       {},
       false},
      {"scale fails",
       [](FakeApp& a) { a.window("toolbar")->failures.fail("scale_factor", "no scale"); },
       move,
       "no scale",
       {"toolbar.scale_factor?"},
       false},
      {"position fails",
       [](FakeApp& a) { a.window("toolbar")->failures.fail("outer_position", "no pos"); },
       move,
       "no pos",
       {"toolbar.scale_factor?", "toolbar.outer_position?"},
       false},
      {"move fails",
       [](FakeApp& a) { a.window("toolbar")->failures.fail("set_position", "cannot move"); },
       move,
       "cannot move",
       {"toolbar.scale_factor?", "toolbar.outer_position?"},
       false},
      {"resize fails after the move",
       [](FakeApp& a) { a.window("toolbar")->failures.fail("set_size_logical", "cannot size"); },
       move,
       "cannot size",
       {"toolbar.scale_factor?", "toolbar.outer_position?", "toolbar.set_position 110,50"},
       false},
      {"no overlay",
       [](FakeApp& a) { a.remove_window("overlay"); },
       move,
       "overlay window not found",
       {"toolbar.scale_factor?", "toolbar.outer_position?", "toolbar.set_position 110,50",
        "toolbar.set_size_logical 60x500", "toolbar.raise"},
       false},
      {"no overlay wins over a failing toolbar query",
       [](FakeApp& a) {
         a.remove_window("overlay");
         a.window("toolbar")->failures.fail("outer_position", "no pos");
       },
       stay,
       "overlay window not found",
       {"toolbar.set_size_logical 60x500", "toolbar.raise"},
       false},
      {"position fails without a move: at the publication",
       [](FakeApp& a) { a.window("toolbar")->failures.fail("outer_position", "no pos"); },
       stay,
       "no pos",
       {"toolbar.set_size_logical 60x500", "toolbar.raise", "toolbar.outer_position?"},
       false},
      {"overlay scale fails",
       [](FakeApp& a) { a.window("overlay")->failures.fail("scale_factor", "overlay scale"); },
       stay,
       "overlay scale",
       {"toolbar.set_size_logical 60x500", "toolbar.raise", "toolbar.outer_position?", "toolbar.scale_factor?",
        "overlay.outer_position?", "overlay.scale_factor?"},
       false},
      {"emit fails",
       [](FakeApp& a) { a.failures.fail("emit", "bus down"); },
       move,
       "bus down",
       {"toolbar.scale_factor?", "toolbar.outer_position?", "toolbar.set_position 110,50",
        "toolbar.set_size_logical 60x500", "toolbar.raise", "toolbar.outer_position?", "toolbar.scale_factor?",
        "overlay.outer_position?", "overlay.scale_factor?"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own app with the toolbar at (100, 50), so the failures and removals it
    // arranges never reach the fixture or the next case.
    FakeApp a;
    auto& t = a.add_window("toolbar");
    t.position = {100, 50};
    a.add_window("overlay");
    c.arrange(a);
    auto r = set_toolbar_frame(a, c.frame);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(a.log(), c.log);
    EXPECT_THAT(a.events(), IsEmpty());
  }
}

// publish_strip_rect looks up the toolbar and then the overlay before it queries anything. Its
// queries run toolbar position, toolbar scale, overlay position, overlay scale, and the first one
// to fail gives the error.
TEST_F(Toolbar, PublishErrors) {
  {
    SCOPED_TRACE("no toolbar wins over no overlay");
    FakeApp a;
    EXPECT_EQ(publish_strip_rect(a, {1, 2, 3, 4}).error(), "toolbar window not found");
  }
  {
    SCOPED_TRACE("no overlay is found before any query");
    FakeApp a;
    a.add_window("toolbar").failures.fail("outer_position", "no pos");
    EXPECT_EQ(publish_strip_rect(a, {1, 2, 3, 4}).error(), "overlay window not found");
    EXPECT_THAT(a.log(), IsEmpty());
  }
  {
    // The toolbar's scale query comes before the overlay's position query, so its error is the one
    // returned, and nothing is emitted.
    SCOPED_TRACE("the first failing query answers");
    overlay.failures.fail("outer_position", "overlay pos");
    toolbar.failures.fail("scale_factor", "toolbar scale");
    EXPECT_EQ(publish_strip_rect(app, {1, 2, 3, 4}).error(), "toolbar scale");
    EXPECT_THAT(payloads(), IsEmpty());
  }
}

// ---- publish_strip_rect: the conversion ----

TEST_F(Toolbar, StripIsConvertedThroughPhysicalPixels) {
  // The strip is scaled by the toolbar's factor and offset by the toolbar's physical position,
  // then taken relative to the overlay's position and divided by the overlay's scale. In the first
  // case x = (200 + 7 * 1.5 - 10) / 1 = 200.5 and h = 500 * 1.5 = 750. An overlay scale of 0
  // leaves the physical values undivided.
  struct Case {
    const char* name;
    double ts, os;
    shell::PhysicalPosition tp, op;
    StripRect strip;
    std::string payload;
  } cases[] = {
      {"toolbar at 1.5, overlay at 1",
       1.5,
       1,
       {200, 100},
       {10, 20},
       {7, 8, 42, 500},
       R"({"x":200.5,"y":92,"w":63,"h":750})"},
      {"overlay at 2 on a monitor to the left",
       1,
       2,
       {100, 50},
       {-1920, 0},
       {3, 4, 42, 500},
       R"({"x":1011.5,"y":27,"w":21,"h":250})"},
      {"shortest round-trip form",
       1,
       3,
       {0, 0},
       {0, 0},
       {1, 0.1, 2, -0.0},
       R"({"x":0.3333333333333333,"y":0.03333333333333333,"w":0.6666666666666666,"h":-0})"},
      {"huge numbers",
       1,
       1,
       {0, 0},
       {0, 0},
       {1e300, -1e21, 1e-7, 5e-324},
       R"({"x":1e+300,"y":-1e+21,"w":1e-07,"h":5e-324})"},
      {"what JSON cannot carry is null",
       1.5,
       1,
       {0, 0},
       {0, 0},
       {kInf, kNaN, 1.3e308, -1.3e308},
       R"({"x":null,"y":null,"w":null,"h":null})"},
      {"scale 0 is never divided by", 2, 0, {10, 10}, {0, 0}, {1, 1, 5, 5}, R"({"x":12,"y":12,"w":10,"h":10})"},
  };
  // Numbers are written in their shortest round-trip form, with -0 kept and exponents written like
  // 1e+300. A value that is infinite or NaN after the conversion, such as 1.3e308 * 1.5, is
  // written as null.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.clear_events();
    toolbar.scale = c.ts;
    overlay.scale = c.os;
    toolbar.position = c.tp;
    overlay.position = c.op;
    ASSERT_TRUE(publish_strip_rect(app, c.strip));
    EXPECT_THAT(payloads(), ElementsAre(c.payload));
  }
}

// ---- toolbar_space ----

TEST_F(Toolbar, SpaceIsTheFreeRoomToTheMonitorsFullBounds) {
  // Each side is the physical gap from the toolbar's outer rectangle to that edge of the monitor,
  // held at 0 and divided by the scale. On the second monitor, right = 1920 + 1280 - (2000 + 56) =
  // 1144 and top = 0 - (-200) = 200. A scale of 0 counts as 1.
  struct Case {
    const char* name;
    double scale;
    shell::Monitor mon;
    shell::PhysicalPosition pos;
    shell::PhysicalSize size;
    ToolbarSpace want;
  } cases[] = {
      {"inside", 1, monitor(0, 0, 1920, 1080), {100, 50}, {56, 560}, {100, 1764, 50, 470}},
      {"at scale 2", 2, monitor(0, 0, 1920, 1080), {100, 50}, {56, 560}, {50, 882, 25, 235}},
      {"on a second monitor", 1, monitor(1920, -200, 1280, 1024), {2000, 0}, {56, 560}, {80, 1144, 200, 264}},
      {"past the left and top edges", 1, monitor(0, 0, 1920, 1080), {-20, -5}, {56, 560}, {0, 1884, 0, 525}},
      {"past the right and bottom edges", 1, monitor(0, 0, 1920, 1080), {1900, 600}, {56, 560}, {1900, 0, 600, 0}},
      {"taller than its monitor", 1.25, monitor(0, 0, 1920, 1080), {0, 0}, {50, 1200}, {0, 1496, 0, 0}},
      {"scale 0 is taken as 1", 0, monitor(0, 0, 1920, 1080), {100, 50}, {56, 560}, {100, 1764, 50, 470}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toolbar.scale = c.scale;
    toolbar.monitor = c.mon;
    toolbar.position = c.pos;
    toolbar.size = c.size;
    auto s = toolbar_space(app);
    ASSERT_TRUE(s) << s.error();
    EXPECT_DOUBLE_EQ(s->left, c.want.left);
    EXPECT_DOUBLE_EQ(s->right, c.want.right);
    EXPECT_DOUBLE_EQ(s->top, c.want.top);
    EXPECT_DOUBLE_EQ(s->bottom, c.want.bottom);
  }
}

// The queries run current_monitor, scale_factor, outer_position, outer_size, in that order, and a
// failing query stops the function with its own error.
TEST_F(Toolbar, SpaceQueriesInOrderAndAnswersTheFirstFailure) {
  ASSERT_TRUE(toolbar_space(app));
  EXPECT_THAT(app.log(), ElementsAre("toolbar.current_monitor?", "toolbar.scale_factor?", "toolbar.outer_position?",
                                     "toolbar.outer_size?"));

  struct Case {
    const char* op;
    std::vector<std::string> log;
  } cases[] = {
      {"current_monitor", {"toolbar.current_monitor?"}},
      {"scale_factor", {"toolbar.current_monitor?", "toolbar.scale_factor?"}},
      {"outer_position", {"toolbar.current_monitor?", "toolbar.scale_factor?", "toolbar.outer_position?"}},
      {"outer_size",
       {"toolbar.current_monitor?", "toolbar.scale_factor?", "toolbar.outer_position?", "toolbar.outer_size?"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    app.clear_log();
    toolbar.failures.fail(c.op, std::string("failed: ") + c.op);
    EXPECT_EQ(toolbar_space(app).error(), std::string("failed: ") + c.op);
    EXPECT_EQ(app.log(), c.log);
    toolbar.failures.heal(c.op);
  }

  // A window without a monitor answers "monitor not found" even when its scale query fails,
  // because the monitor is checked before the scale is read. A missing window is reported before
  // either.
  toolbar.monitor.reset();
  toolbar.failures.fail("scale_factor", "no scale");
  EXPECT_EQ(toolbar_space(app).error(), "monitor not found");
  app.remove_window("toolbar");
  EXPECT_EQ(toolbar_space(app).error(), "toolbar window not found");
}

// ---- center_toolbar_vertically ----

TEST_F(Toolbar, CentresOnTheMonitorsFullHeight) {
  // The new y is the monitor's top plus half the spare height, rounded down, and x is kept. For
  // example (1080 - 661) / 2 = 209.5 gives 209. A toolbar as tall as its monitor or taller goes to
  // the top edge, and 32000 + 950 is clamped to 32767. The scale is not read.
  struct Case {
    const char* name;
    shell::Monitor mon;
    std::uint32_t height;
    std::int32_t want_y;
  } cases[] = {
      {"odd difference rounds down", monitor(0, 0, 1920, 1080), 661, 209},
      {"even difference", monitor(0, 0, 1920, 1080), 560, 260},
      {"monitor above the primary", monitor(0, -1080, 1920, 1080), 661, -871},
      {"taller than its monitor: the top edge", monitor(0, 100, 1920, 1080), 1200, 100},
      {"exactly as tall", monitor(0, 100, 1920, 1080), 1080, 100},
      {"held within what a window position can be", monitor(0, 32000, 1920, 2000), 100, 32767},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toolbar.monitor = c.mon;
    toolbar.size.height = c.height;
    toolbar.position = {123, 999};
    app.clear_log();
    ASSERT_TRUE(center_toolbar_vertically(app));
    EXPECT_EQ(toolbar.position, (shell::PhysicalPosition{123, c.want_y}));
    EXPECT_THAT(app.log(), ElementsAre("toolbar.current_monitor?", "toolbar.outer_position?", "toolbar.outer_size?",
                                       "toolbar.set_position 123," + std::to_string(c.want_y)));
  }
  // Centring only moves the toolbar: it is not raised and nothing is published.
  EXPECT_EQ(toolbar.raises, 0);
  EXPECT_THAT(app.events(), IsEmpty());
}

// A failure at any step, the final set_position included, returns that step's error and leaves the
// toolbar at the fixture's (100, 50).
TEST_F(Toolbar, CentringErrors) {
  for (const char* op : {"current_monitor", "outer_position", "outer_size", "set_position"}) {
    SCOPED_TRACE(op);
    toolbar.failures.fail(op, op);
    EXPECT_EQ(center_toolbar_vertically(app).error(), op);
    EXPECT_EQ(toolbar.position, (shell::PhysicalPosition{100, 50}));
    toolbar.failures.heal(op);
  }
  toolbar.monitor.reset();
  EXPECT_EQ(center_toolbar_vertically(app).error(), "monitor not found");
  app.remove_window("toolbar");
  EXPECT_EQ(center_toolbar_vertically(app).error(), "toolbar window not found");
}

// ---- raising, showing and toggling ----

TEST_F(Toolbar, RaiseNeitherShowsNorActivatesAndIgnoresEveryFailure) {
  // raise_toolbar_now returns nothing. It raises the toolbar without showing or focusing it.
  raise_toolbar_now(app);
  EXPECT_THAT(app.log(), ElementsAre("toolbar.raise"));
  EXPECT_FALSE(toolbar.visible);
  EXPECT_FALSE(toolbar.focused);

  // Without a handle nothing is attempted, so not even the raise is logged.
  app.clear_log();
  toolbar.handle.reset();
  raise_toolbar_now(app);
  EXPECT_THAT(app.log(), IsEmpty());

  // The failing raise leaves the count at the 1 from the first call.
  toolbar.handle = 7;
  toolbar.failures.fail("raise_topmost_no_activate", "X error");
  raise_toolbar_now(app);
  EXPECT_EQ(toolbar.raises, 1);

  // With no toolbar window the call simply returns.
  app.remove_window("toolbar");
  raise_toolbar_now(app);
}

// show_toolbar shows the toolbar and then raises it without focusing it.
TEST_F(Toolbar, ShowToolbar) {
  ASSERT_TRUE(show_toolbar(app));
  EXPECT_THAT(app.log(), ElementsAre("toolbar.show", "toolbar.raise"));
  EXPECT_FALSE(toolbar.focused);

  // A failed show returns its error before the raise is attempted, so nothing is logged.
  app.clear_log();
  toolbar.failures.fail("show", "cannot show");
  EXPECT_EQ(show_toolbar(app).error(), "cannot show");
  EXPECT_THAT(app.log(), IsEmpty());

  app.remove_window("toolbar");
  EXPECT_EQ(show_toolbar(app).error(), "toolbar window not found");
}

// show_focus_toolbar tries show, focus and raise in turn, goes on past each failure and returns
// nothing. Without a toolbar window it does nothing.
TEST_F(Toolbar, ShowFocusToolbarGoesOnPastEachFailure) {
  struct Case {
    const char* failing;
    std::vector<std::string> log;
  } cases[] = {
      {"", {"toolbar.show", "toolbar.focus", "toolbar.raise"}},
      {"show", {"toolbar.focus", "toolbar.raise"}},
      {"set_focus", {"toolbar.show", "toolbar.raise"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    app.clear_log();
    toolbar.failures.fail(c.failing, "refused");
    show_focus_toolbar(app);
    EXPECT_EQ(app.log(), c.log);
    toolbar.failures.heal(c.failing);
  }
  app.remove_window("toolbar");
  app.clear_log();
  show_focus_toolbar(app);
  EXPECT_THAT(app.log(), IsEmpty());
}

// Wanted, the toolbar notes who has the keyboard and takes it; no longer wanted, it gives it
// back. Neither shows nor raises the toolbar, and a failure of one step does not stop the other.
TEST_F(Toolbar, ToolbarKeyboardTakesAndGivesBack) {
  // Taking the keyboard first notes the current focus owner and then focuses the toolbar, and it
  // still focuses when the note fails. Giving it back is the single give_focus_back step.
  struct Case {
    bool wanted;
    const char* failing;
    std::vector<std::string> log;
  } cases[] = {
      {true, "", {"toolbar.note_focus", "toolbar.focus"}},
      {true, "note_focus_owner", {"toolbar.focus"}},
      {false, "", {"toolbar.focus_back"}},
      {false, "give_focus_back", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.wanted ? "wanted, " : "not wanted, ") + c.failing);
    app.clear_log();
    toolbar.failures.fail(c.failing, "refused");
    toolbar_keyboard(app, c.wanted);
    EXPECT_EQ(app.log(), c.log);
    toolbar.failures.heal(c.failing);
  }
  app.remove_window("toolbar");
  app.clear_log();
  toolbar_keyboard(app, true);
  EXPECT_THAT(app.log(), IsEmpty());
}

// Visibility decides the branch. A visible toolbar is only hidden, a hidden one is shown and
// raised, and a failed visibility query counts as hidden. A failed hide ends the call, while a
// failed show is still followed by a raise.
TEST_F(Toolbar, ToggleToolbar) {
  struct Case {
    const char* name;
    bool visible;
    const char* failing;
    std::vector<std::string> log;
  } cases[] = {
      {"visible: hidden, not raised", true, "", {"toolbar.hide"}},
      {"hidden: shown and raised", false, "", {"toolbar.show", "toolbar.raise"}},
      {"visibility unknown: shown and raised", true, "is_visible", {"toolbar.show", "toolbar.raise"}},
      {"hiding fails: nothing more", true, "hide", {}},
      {"showing fails: still raised", false, "show", {"toolbar.raise"}},
  };
  // The failure is set before the log is cleared, and each case's log holds only toggle_toolbar's
  // own calls.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toolbar.visible = c.visible;
    toolbar.failures.fail(c.failing, "refused");
    app.clear_log();
    toggle_toolbar(app);
    EXPECT_EQ(app.log(), c.log);
    toolbar.failures.heal(c.failing);
  }
  app.remove_window("toolbar");
  app.clear_log();
  toggle_toolbar(app);
  EXPECT_THAT(app.log(), IsEmpty());
}

}  // namespace
}  // namespace vellorin
