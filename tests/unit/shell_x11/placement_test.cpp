// The window's placement against recorded answers of window managers: a move answered late and
// cut short, a window shown again somewhere else, each place and size reported once.

#include "shell/gtk/x11/placement.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vellorin::shell::gtk::x11 {
namespace {

using Pos = PhysicalPosition;
using Size = PhysicalSize;

// A window on the screen at `at` with `size`, as its first answer left it.
Placement shown_at(Pos at, Size size) {
  Placement p(at, size, true);
  p.configured(at, size);
  return p;
}

// One answer of the window manager and what the window is to do about it.
struct Step {
  Pos at;
  Size size;
  std::optional<Pos> move_again;
  std::optional<Pos> moved;
  std::optional<Size> resized;
  bool settled;
  Pos position;  // where the window says it is, or is about to be
};

void replay(Placement& p, const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("answer " + std::to_string(i));
    const Step& s = steps[i];
    const Placement::Answer a = p.configured(s.at, s.size);
    EXPECT_EQ(a.ask_again, std::nullopt);
    EXPECT_EQ(a.move_again, s.move_again);
    EXPECT_EQ(a.moved, s.moved);
    EXPECT_EQ(a.resized, s.resized);
    EXPECT_EQ(p.settled(), s.settled);
    EXPECT_EQ(p.pending_position().value_or(p.position()), s.position);
  }
}

// The toolbar near the screen's right edge moves right as it narrows. GTK sends the move at once
// and the new size later; a window manager that keeps windows inside the screen (mutter,
// metacity, kwin) answers the move with the old size and cuts it short, and the move is asked
// for again once the new size is in.
TEST(Placement, AMoveCutShortBeforeItsResizeIsAskedAgain) {
  Placement p = shown_at({1600, 100}, {300, 560});
  p.moved_to({1860, 100}, true, {1600, 100});
  p.resized_to({56, 560}, true, {300, 560});
  EXPECT_FALSE(p.settled());
  EXPECT_EQ(p.pending_position(), Pos(1860, 100));
  EXPECT_EQ(p.pending_size(), Size(56, 560));
  replay(p, {
                // The move, cut short to keep 300 px on the screen; the new size stays on its way.
                {{1620, 100}, {300, 560}, std::nullopt, Pos{1620, 100}, std::nullopt, false, {1620, 100}},
                // The new size: the move goes again.
                {{1620, 100}, {56, 560}, Pos{1860, 100}, std::nullopt, Size{56, 560}, false, {1860, 100}},
                {{1860, 100}, {56, 560}, std::nullopt, Pos{1860, 100}, std::nullopt, true, {1860, 100}},
            });
}

TEST(Placement, WhileTheResizeIsOnItsWayTheSizeAskedForIsTheAnswer) {
  Placement p = shown_at({1600, 100}, {300, 560});
  p.moved_to({1860, 100}, true, {1600, 100});
  p.resized_to({56, 560}, true, {300, 560});
  p.configured({1620, 100}, {300, 560});
  // Who reads the size at the moved event (the toolbar's free room) gets the one it is to have.
  EXPECT_EQ(p.pending_size(), Size(56, 560));
}

// A window manager that does not cut the move short (openbox) needs no second move.
TEST(Placement, AMoveKeptWhileTheResizeFollowsGoesOnce) {
  Placement p = shown_at({1600, 100}, {300, 560});
  p.moved_to({1860, 100}, true, {1600, 100});
  p.resized_to({56, 560}, true, {300, 560});
  replay(p, {
                {{1860, 100}, {300, 560}, std::nullopt, Pos{1860, 100}, std::nullopt, false, {1860, 100}},
                {{1860, 100}, {56, 560}, std::nullopt, std::nullopt, Size{56, 560}, true, {1860, 100}},
            });
}

// A resize that follows no move asks for no move; a move answered at once is no move again.
TEST(Placement, AResizeAloneAndAMoveAloneAreAnsweredOnce) {
  Placement p = shown_at({60, 300}, {56, 560});
  p.resized_to({56, 600}, true, {56, 560});
  replay(p, {{{60, 300}, {56, 600}, std::nullopt, std::nullopt, Size{56, 600}, true, {60, 300}}});
  p.moved_to({80, 300}, true, {60, 300});
  replay(p, {{{80, 300}, {56, 600}, std::nullopt, Pos{80, 300}, std::nullopt, true, {80, 300}},
             // The same answer again (a window manager's synthetic configure) is reported no more.
             {{80, 300}, {56, 600}, std::nullopt, std::nullopt, std::nullopt, true, {80, 300}}});
}

// A window manager places a window mapped again as it likes (kwin in the screen's corner): it is
// asked once more, and the place it passed through is not reported. A second refusal is the
// window manager's last word.
TEST(Placement, AWindowShownAgainGoesBackWhereItWas) {
  struct Case {
    const char* what;
    std::vector<Pos> answers;          // where the window manager puts it, one answer each
    std::optional<Pos> ask_on_map;     // where it is asked to go once it is mapped
    std::vector<bool> asked_again;     // whether each answer makes it ask once more
    std::vector<std::optional<Pos>> moved;
  };
  const Pos home{60, 300};
  const std::vector<Case> cases = {
      {"put back where it was", {home}, std::nullopt, {false}, {std::nullopt}},
      {"elsewhere, then where asked", {{0, 0}, home}, Pos{60, 300}, {true, false}, {std::nullopt, std::nullopt}},
      {"elsewhere twice", {{0, 0}, {0, 0}}, Pos{60, 300}, {true, false}, {std::nullopt, Pos{0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Placement p = shown_at(home, {56, 560});
    p.hidden();
    EXPECT_EQ(p.showing(), home);
    EXPECT_EQ(p.mapped(c.answers.front()), c.ask_on_map);
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      const Placement::Answer a = p.configured(c.answers[i], {56, 560});
      EXPECT_EQ(a.ask_again.has_value(), c.asked_again[i]) << i;
      EXPECT_EQ(a.moved, c.moved[i]) << i;
    }
    EXPECT_TRUE(p.settled());
  }
}

TEST(Placement, AWindowNeverPlacedIsPlacedByTheWindowManager) {
  Placement p({0, 0}, {800, 600}, false);
  EXPECT_EQ(p.showing(), std::nullopt);
  EXPECT_EQ(p.mapped(Pos{200, 100}), std::nullopt);
  const Placement::Answer a = p.configured({200, 100}, {800, 600});
  EXPECT_EQ(a.moved, Pos(200, 100));
  p.hidden();
  EXPECT_EQ(p.showing(), Pos(200, 100));  // from now on it goes back there
}

// A drag is the user's placing: the place it was shown at is not asked for again.
TEST(Placement, ADragEndsTheReturnToWhereItWasShown) {
  Placement p = shown_at({60, 300}, {56, 560});
  p.hidden();
  p.showing();
  p.dragged();
  const Placement::Answer a = p.configured({400, 300}, {56, 560});
  EXPECT_EQ(a.ask_again, std::nullopt);
  EXPECT_EQ(a.moved, Pos(400, 300));
}

// A hidden window's requests wait for it to be shown: nothing is pending.
TEST(Placement, RequestsOfAHiddenWindowAreNotPending) {
  Placement p({60, 300}, {56, 560}, true);
  p.moved_to({100, 100}, false, {100, 100});
  p.resized_to({56, 600}, false, {56, 600});
  EXPECT_TRUE(p.settled());
  EXPECT_EQ(p.position(), Pos(100, 100));
  EXPECT_EQ(p.size(), Size(56, 600));
  EXPECT_EQ(p.showing(), Pos(100, 100));
}

}  // namespace
}  // namespace vellorin::shell::gtk::x11
