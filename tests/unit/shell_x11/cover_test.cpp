// A window given a monitor's whole rectangle against recorded sequences: a panel that starts
// after it and a window manager that moves it out of the panel's room (a new work area), the
// program giving it another rectangle, the monitors changing.

#include "shell/gtk/x11/cover.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vellorin::shell::gtk::x11 {
namespace {

const Monitor kLeft{"left", {0, 0}, {1920, 1080}, 1.0, true};
const Monitor kRight{"right", {1920, 0}, {1280, 1024}, 1.0, false};
// With a panel of 30 px along the top of the left monitor.
const MonitorArea kLeftUnderPanel{kLeft, {0, 30}};

// The overlay as start-up fits it: moved to the monitor's corner, then given its size.
Cover fitted_to_left() {
  Cover c;
  EXPECT_FALSE(c.refit({kLeft, kRight}, {0, 0}, {800, 600}, true));
  EXPECT_FALSE(c.refit({kLeft, kRight}, {0, 0}, {1920, 1080}, false));
  EXPECT_EQ(c.fitted(), 0);
  return c;
}

TEST(Cover, AWindowMovedOutOfAPanelsRoomCoversTheMonitorAsItsFullscreenWindow) {
  Cover c = fitted_to_left();
  // Where it was asked: nothing to do.
  EXPECT_FALSE(c.keep_over(kLeftUnderPanel, {0, 0}, {1920, 1080}));
  // A top panel starts; the window manager publishes the new work area and moves the window to
  // its corner: from now on it is the monitor's fullscreen window, once.
  EXPECT_TRUE(c.keep_over(kLeftUnderPanel, {0, 30}, {1920, 1080}));
  EXPECT_TRUE(c.covering());
  EXPECT_FALSE(c.keep_over(kLeftUnderPanel, {0, 30}, {1920, 1080}));
}

TEST(Cover, OnlyAMoveToTheWorkAreasCornerWithTheMonitorsSizeIsThePanelsDoing) {
  struct Case {
    const char* what;
    PhysicalPosition at;
    PhysicalSize size;
  };
  const std::vector<Case> cases = {
      {"moved elsewhere by the user or a pager", {0, 200}, {1920, 1080}},
      {"a size of its own still on its way", {0, 30}, {1920, 1050}},
      {"at the monitor's own corner", {0, 0}, {1920, 1080}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Cover c = fitted_to_left();
    EXPECT_FALSE(c.keep_over(kLeftUnderPanel, k.at, k.size));
    EXPECT_FALSE(c.covering());
  }
  Cover unfitted;
  EXPECT_FALSE(unfitted.keep_over(kLeftUnderPanel, {0, 30}, {1920, 1080}));
  Cover gone = fitted_to_left();
  EXPECT_FALSE(gone.keep_over(std::nullopt, {0, 30}, {1920, 1080}));
}

TEST(Cover, AnotherRectangleLeavesTheFitAndFullscreen) {
  Cover c = fitted_to_left();
  ASSERT_TRUE(c.keep_over(kLeftUnderPanel, {0, 30}, {1920, 1080}));
  // A move to the monitor's corner keeps the fit (its resize is still to come) ...
  EXPECT_FALSE(c.refit({kLeft, kRight}, {0, 0}, {1920, 1080}, true));
  EXPECT_TRUE(c.covering());
  // ... another rectangle does not: the window leaves fullscreen before it is resized.
  EXPECT_TRUE(c.refit({kLeft, kRight}, {0, 0}, {1000, 700}, false));
  EXPECT_FALSE(c.covering());
  EXPECT_EQ(c.fitted(), std::nullopt);
  // Fitted to the other monitor now, by its rectangle.
  EXPECT_FALSE(c.refit({kLeft, kRight}, {1920, 0}, {1280, 1024}, false));
  EXPECT_EQ(c.fitted(), 1);
}

TEST(Cover, MonitorsThatChangeEndTheFitUnlessTheWindowStillHasTheMonitorsRectangle) {
  Cover c = fitted_to_left();
  EXPECT_FALSE(c.monitors_changed(kLeft, {0, 0}, {1920, 1080}));
  EXPECT_EQ(c.fitted(), 0);
  ASSERT_TRUE(c.keep_over(kLeftUnderPanel, {0, 30}, {1920, 1080}));
  const Monitor larger{"left", {0, 0}, {2560, 1440}, 1.0, true};
  EXPECT_TRUE(c.monitors_changed(larger, {0, 0}, {1920, 1080}));
  EXPECT_EQ(c.fitted(), std::nullopt);
  EXPECT_FALSE(c.covering());
  Cover unplugged = fitted_to_left();
  EXPECT_FALSE(unplugged.monitors_changed(std::nullopt, {0, 0}, {1920, 1080}));  // was not covering
  EXPECT_EQ(unplugged.fitted(), std::nullopt);
}

}  // namespace
}  // namespace vellorin::shell::gtk::x11
