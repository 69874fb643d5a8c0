#include "shell/wayland/margin_drag.hpp"

#include <gtest/gtest.h>

namespace vellorin::shell::wayland {
namespace {

// A compositor that sends positions relative to the surface where it is now (KWin): positions
// that come while a change is on its way are still relative to the old margins, and the last of
// them is asked for once the change is in. The surface ends where the pointer took it.
TEST(MarginDrag, FollowsThePointerOneChangeAtATime) {
  MarginDrag drag({10, 5}, {100, 200});
  // The pointer moves 20 right: the surface is to go 20 right.
  EXPECT_EQ(drag.moved({30, 5}), (Point{120, 200}));
  EXPECT_TRUE(drag.on_its_way());
  // Meanwhile the pointer moves on, positions still relative to the old place: nothing is sent.
  EXPECT_EQ(drag.moved({50, 15}), std::nullopt);
  EXPECT_EQ(drag.moved({70, 25}), std::nullopt);
  EXPECT_EQ(drag.margins(), (Point{100, 200}));
  // In: the last of them goes next.
  EXPECT_EQ(drag.applied(), (Point{160, 220}));
  EXPECT_EQ(drag.margins(), (Point{120, 200}));
  // A position relative to the new place (120, 200) still is the grip's: no change.
  EXPECT_EQ(drag.applied(), std::nullopt);
  EXPECT_EQ(drag.margins(), (Point{160, 220}));
  EXPECT_EQ(drag.moved({10, 5}), std::nullopt);
  EXPECT_FALSE(drag.on_its_way());
  // A move back to the left of the screen's corner is the compositor's to keep or not.
  EXPECT_EQ(drag.moved({-200, 5}), (Point{-50, 220}));
}

// A compositor that sends positions relative to where the surface was at the press (sway): the
// surface goes by the pointer's way since the press, whatever the surface did meanwhile.
TEST(MarginDrag, FromThePressTheMarginsFollowThePointersWay) {
  MarginDrag drag({10, 5}, {100, 200}, true);
  EXPECT_EQ(drag.moved({30, 5}), (Point{120, 200}));
  EXPECT_EQ(drag.moved({50, 15}), std::nullopt);
  EXPECT_EQ(drag.applied(), (Point{140, 210}));
  EXPECT_EQ(drag.applied(), std::nullopt);
  // Still relative to the press, 310 right and 155 down of it.
  EXPECT_EQ(drag.moved({320, 160}), (Point{410, 355}));
  EXPECT_EQ(drag.applied(), std::nullopt);
  EXPECT_EQ(drag.margins(), (Point{410, 355}));
}

TEST(MarginDrag, AnAnswerWithoutAChangeDoesNothing) {
  MarginDrag drag({0, 0}, {5, 5});
  EXPECT_EQ(drag.applied(), std::nullopt);
  EXPECT_EQ(drag.moved({0, 0}), std::nullopt);  // no move, no change
  EXPECT_FALSE(drag.on_its_way());
  EXPECT_EQ(drag.margins(), (Point{5, 5}));
}

}  // namespace
}  // namespace vellorin::shell::wayland
