// The host's click-through command: the overlay lets the mouse through or takes it (and
// then the keyboard focus); the toolbar is raised above it after either change.

#include "overlay/click_through.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

  FakeApp app;
  FakeWindow& overlay;
  FakeWindow& toolbar;
};

TEST_F(ClickThrough, TakingTheMouseFocusesTheOverlayThenRaisesTheToolbar) {
  overlay.ignore_cursor = true;
  ASSERT_TRUE(set_click_through(app, false));
  EXPECT_FALSE(overlay.ignore_cursor);
  EXPECT_TRUE(overlay.focused);
  EXPECT_FALSE(toolbar.focused);
  EXPECT_THAT(app.log(), ElementsAre("overlay.takes_mouse", "overlay.focus", "toolbar.raise"));
}

TEST_F(ClickThrough, LettingTheMouseThroughOnlyRaisesTheToolbar) {
  ASSERT_TRUE(set_click_through(app, true));
  EXPECT_TRUE(overlay.ignore_cursor);
  EXPECT_FALSE(overlay.focused);
  EXPECT_THAT(app.log(), ElementsAre("overlay.click_through", "toolbar.raise"));
  // The same value again is carried out again: the page decides when to ask.
  app.clear_log();
  ASSERT_TRUE(set_click_through(app, true));
  EXPECT_THAT(app.log(), ElementsAre("overlay.click_through", "toolbar.raise"));
}

TEST_F(ClickThrough, WithoutAnOverlayNothingHappens) {
  app.remove_window("overlay");
  for (bool enabled : {true, false}) {
    auto s = set_click_through(app, enabled);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "overlay window not found");
  }
  EXPECT_THAT(app.log(), IsEmpty());
  EXPECT_EQ(toolbar.raises, 0);
}

TEST_F(ClickThrough, ARefusedChangeAnswersTheShellsErrorWithoutFocusOrRaise) {
  overlay.failures.fail("set_ignore_cursor_events", "window is gone");
  for (bool enabled : {true, false}) {
    auto s = set_click_through(app, enabled);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "window is gone");
  }
  EXPECT_FALSE(overlay.focused);
  EXPECT_EQ(toolbar.raises, 0);
  EXPECT_THAT(app.log(), IsEmpty());
}

TEST_F(ClickThrough, ARefusedFocusIsIgnoredAndTheToolbarStillRises) {
  overlay.failures.fail("set_focus", "focus refused");
  ASSERT_TRUE(set_click_through(app, false));
  EXPECT_FALSE(overlay.ignore_cursor);
  EXPECT_FALSE(overlay.focused);
  EXPECT_THAT(app.log(), ElementsAre("overlay.takes_mouse", "toolbar.raise"));
}

TEST_F(ClickThrough, ARefusedRaiseOrAMissingToolbarIsIgnored) {
  toolbar.failures.fail("raise_topmost_no_activate", "no handle");
  EXPECT_TRUE(set_click_through(app, false));
  app.remove_window("toolbar");
  EXPECT_TRUE(set_click_through(app, true));
  EXPECT_TRUE(overlay.ignore_cursor);
  EXPECT_THAT(app.log(), ElementsAre("overlay.takes_mouse", "overlay.focus", "overlay.click_through"));
}

}  // namespace
}  // namespace vellorin
