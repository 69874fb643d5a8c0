// The host's click-through command: the overlay lets the mouse through (and gives the keyboard
// back) or takes it (and then the keyboard focus, noting who had it); the toolbar is raised
// above it after either change.

#include "overlay/click_through.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "overlay/session.hpp"
#include "shell/fake/fake.hpp"

namespace vellorin {
namespace {

using shell::fake::FakeApp;
using shell::fake::FakeWindow;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ClickThrough : public ::testing::Test {
 protected:
  ClickThrough() : overlay(app.add_window("overlay")), toolbar(app.add_window("toolbar")) {
    overlay.visible = toolbar.visible = true;
  }

  platform::Capabilities session;  // an X11 session
  FakeApp app;
  FakeWindow& overlay;
  FakeWindow& toolbar;
};

TEST_F(ClickThrough, TakingTheMouseFocusesTheOverlayThenRaisesTheToolbar) {
  overlay.ignore_cursor = true;
  ASSERT_TRUE(set_click_through(app, session, false));
  EXPECT_FALSE(overlay.ignore_cursor);
  EXPECT_TRUE(overlay.focused);
  EXPECT_FALSE(toolbar.focused);
  EXPECT_THAT(app.log(),
              ElementsAre("overlay.takes_mouse", "overlay.note_focus", "overlay.focus", "toolbar.raise"));
}

TEST_F(ClickThrough, LettingTheMouseThroughGivesTheKeyboardBackAndRaisesTheToolbar) {
  ASSERT_TRUE(set_click_through(app, session, false));
  ASSERT_TRUE(overlay.focused);
  app.clear_log();
  ASSERT_TRUE(set_click_through(app, session, true));
  EXPECT_TRUE(overlay.ignore_cursor);
  EXPECT_FALSE(overlay.focused);  // back with the window that had it
  EXPECT_THAT(app.log(), ElementsAre("overlay.click_through", "overlay.focus_back", "toolbar.raise"));
  // The same value again is carried out again: the page decides when to ask.
  app.clear_log();
  ASSERT_TRUE(set_click_through(app, session, true));
  EXPECT_THAT(app.log(), ElementsAre("overlay.click_through", "overlay.focus_back", "toolbar.raise"));
}

// The panels' room is spared before the overlay takes the mouse, and given back only once it
// lets the mouse through again: at no step does the overlay take the panels' clicks.
TEST_F(ClickThrough, DrawingSparesThePanelsOnlyWhileTheOverlayTakesTheMouse) {
  overlay.ignore_cursor = true;
  ASSERT_TRUE(set_click_through(app, session, false, true));
  EXPECT_TRUE(overlay.spares_panels);
  EXPECT_THAT(app.log(), ElementsAre("overlay.spares_panels", "overlay.takes_mouse", "overlay.note_focus",
                                     "overlay.focus", "toolbar.raise"));
  // A board or a selection: the whole overlay takes the mouse.
  app.clear_log();
  ASSERT_TRUE(set_click_through(app, session, false, false));
  EXPECT_FALSE(overlay.spares_panels);
  EXPECT_THAT(app.log(), ElementsAre("overlay.takes_panels", "overlay.takes_mouse", "overlay.note_focus", "overlay.focus",
                                     "toolbar.raise"));
  ASSERT_TRUE(set_click_through(app, session, false, true));
  app.clear_log();
  ASSERT_TRUE(set_click_through(app, session, true, true));  // nothing to spare while the mouse passes
  EXPECT_FALSE(overlay.spares_panels);
  EXPECT_THAT(app.log(), ElementsAre("overlay.click_through", "overlay.takes_panels", "overlay.focus_back",
                                     "toolbar.raise"));

  overlay.failures.fail("set_input_spares_panels", "window is gone");
  auto s = set_click_through(app, session, false, true);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "window is gone");
  EXPECT_TRUE(overlay.ignore_cursor);
}

TEST_F(ClickThrough, WithoutAnOverlayNothingHappens) {
  app.remove_window("overlay");
  for (bool enabled : {true, false}) {
    auto s = set_click_through(app, session, enabled);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "overlay window not found");
  }
  EXPECT_THAT(app.log(), IsEmpty());
  EXPECT_EQ(toolbar.raises, 0);
}

TEST_F(ClickThrough, ARefusedChangeAnswersTheShellsErrorWithoutFocusOrRaise) {
  overlay.failures.fail("set_ignore_cursor_events", "window is gone");
  for (bool enabled : {true, false}) {
    auto s = set_click_through(app, session, enabled);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "window is gone");
  }
  EXPECT_FALSE(overlay.focused);
  EXPECT_FALSE(overlay.focus_noted);
  EXPECT_EQ(toolbar.raises, 0);
  EXPECT_THAT(app.log(), IsEmpty());
}

TEST_F(ClickThrough, RefusedFocusChangesAreIgnoredAndTheToolbarStillRises) {
  overlay.failures.fail("note_focus_owner", "no focus to note");
  overlay.failures.fail("set_focus", "focus refused");
  overlay.failures.fail("give_focus_back", "the window is gone");
  ASSERT_TRUE(set_click_through(app, session, false));
  EXPECT_FALSE(overlay.ignore_cursor);
  EXPECT_FALSE(overlay.focused);
  ASSERT_TRUE(set_click_through(app, session, true));
  EXPECT_TRUE(overlay.ignore_cursor);
  EXPECT_THAT(app.log(), ElementsAre("overlay.takes_mouse", "toolbar.raise", "overlay.click_through", "toolbar.raise"));
}

TEST_F(ClickThrough, ARefusedRaiseOrAMissingToolbarIsIgnored) {
  toolbar.failures.fail("raise_topmost_no_activate", "no handle");
  EXPECT_TRUE(set_click_through(app, session, false));
  app.remove_window("toolbar");
  EXPECT_TRUE(set_click_through(app, session, true));
  EXPECT_TRUE(overlay.ignore_cursor);
  EXPECT_THAT(app.log(), ElementsAre("overlay.takes_mouse", "overlay.note_focus", "overlay.focus",
                                     "overlay.click_through", "overlay.focus_back"));
}

// In a Wayland session the overlay is unmapped while it lets the mouse through and mapped
// (before it is focused) when it takes it; the page behind it is the same all along.
TEST_F(ClickThrough, InAWaylandSessionTheOverlayIsOnTheScreenOnlyWhileItTakesTheMouse) {
  session.input_shapes = false;
  ASSERT_TRUE(set_click_through(app, session, true));
  EXPECT_FALSE(overlay.visible);
  EXPECT_THAT(app.log(), ElementsAre("overlay.click_through", "overlay.hide", "overlay.focus_back", "toolbar.raise"));
  app.clear_log();
  ASSERT_TRUE(set_click_through(app, session, false));
  EXPECT_TRUE(overlay.visible);
  EXPECT_TRUE(overlay.focused);
  EXPECT_FALSE(overlay.ignore_cursor);
  EXPECT_THAT(app.log(),
              ElementsAre("overlay.takes_mouse", "overlay.show", "overlay.note_focus", "overlay.focus", "toolbar.raise"));

  overlay.failures.fail("show", "window is gone");
  auto s = set_click_through(app, session, false);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "window is gone");
}

// Where the window system takes the input shape only when the window is mapped, the overlay
// stays on the screen in both modes: it is unmapped before each change of its input shape and
// mapped again after it, before it is focused; one that is not shown is left so.
TEST_F(ClickThrough, WhereInputShapesHoldFromTheMapTheOverlayIsMappedAgainAfterEachChange) {
  session.input_shapes = false;
  session.input_shapes_at_map = true;
  for (int round = 0; round < 2; ++round) {
    app.clear_log();
    ASSERT_TRUE(set_click_through(app, session, true));
    EXPECT_TRUE(overlay.visible);
    EXPECT_TRUE(overlay.ignore_cursor);
    EXPECT_THAT(app.log(), ElementsAre("overlay.hide", "overlay.click_through", "overlay.show", "overlay.focus_back",
                                       "toolbar.raise"));
    app.clear_log();
    ASSERT_TRUE(set_click_through(app, session, false));
    EXPECT_TRUE(overlay.visible);
    EXPECT_TRUE(overlay.focused);
    EXPECT_FALSE(overlay.ignore_cursor);
    EXPECT_THAT(app.log(), ElementsAre("overlay.hide", "overlay.takes_mouse", "overlay.show", "overlay.note_focus",
                                       "overlay.focus", "toolbar.raise"));
  }

  overlay.visible = false;
  app.clear_log();
  ASSERT_TRUE(set_click_through(app, session, true));
  EXPECT_FALSE(overlay.visible);
  EXPECT_THAT(app.log(), ElementsAre("overlay.click_through", "overlay.focus_back", "toolbar.raise"));

  overlay.visible = true;
  overlay.failures.fail("show", "window is gone");
  auto s = set_click_through(app, session, false);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "window is gone");
}

// The overlay stays on the screen where input shapes are honoured, as they change or from the
// map; elsewhere only while it takes the mouse.
TEST(Session, TheOverlayIsMappedByItsModeOnlyWhereInputShapesAreNotHonoured) {
  platform::Capabilities x11, at_map, none;
  at_map.input_shapes = false;
  at_map.input_shapes_at_map = true;
  none.input_shapes = false;
  for (bool click_through : {false, true}) {
    EXPECT_TRUE(overlay_mapped(click_through, x11));
    EXPECT_TRUE(overlay_mapped(click_through, at_map));
  }
  EXPECT_TRUE(overlay_mapped(false, none));
  EXPECT_FALSE(overlay_mapped(true, none));
}

}  // namespace
}  // namespace vellorin
