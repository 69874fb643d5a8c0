/*
 * Tests the window-event handlers of the overlay and the toolbar, and the second-instance handler,
 * against a fake shell app. Each test fires events through FakeWindow::fire. It judges the
 * handlers by close_prevented on the returned event, by the windows' visible and focused fields,
 * and by the app's log of window calls such as toolbar.raise.
 */
#include "app/window_events.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/fake/fake.hpp"

namespace vellorin {
namespace {

using shell::WindowEventKind;
using shell::fake::FakeApp;
using shell::fake::FakeWindow;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Both windows with the handlers installed as start-up installs them; both visible.
class WindowEvents : public ::testing::Test {
 protected:
  // app must be declared before overlay and toolbar, because members are built in declaration
  // order and both references are taken from app.add_window here.
  WindowEvents() : overlay(app.add_window("overlay")), toolbar(app.add_window("toolbar")) {
    // The overlay handler needs the app to find the toolbar, so it is wrapped in a lambda
    // capturing this; the toolbar handler is passed as a plain function.
    overlay.on_window_event([this](shell::Window& w, shell::WindowEvent& e) { on_overlay_window_event(app, w, e); });
    toolbar.on_window_event(on_toolbar_window_event);
    overlay.visible = toolbar.visible = true;
  }

  FakeApp app;
  FakeWindow& overlay;
  FakeWindow& toolbar;
};

// These are the events that neither window's handler reacts to. The toolbar test adds Focused to
// this list, since only the overlay reacts to focus.
constexpr WindowEventKind kQuietKinds[] = {WindowEventKind::Unfocused, WindowEventKind::Moved,
                                           WindowEventKind::Resized,   WindowEventKind::ScaleFactorChanged,
                                           WindowEventKind::DragDrop,  WindowEventKind::Destroyed};

TEST_F(WindowEvents, OverlayRefusesToCloseAndRaisesTheToolbarWhenFocused) {
  EXPECT_TRUE(overlay.fire(WindowEventKind::CloseRequested).close_prevented());
  // The window is still registered under its name, so refusing the close did not remove it.
  ASSERT_EQ(app.window("overlay"), &overlay);
  EXPECT_TRUE(overlay.visible);
  EXPECT_THAT(app.log(), IsEmpty());

  overlay.fire(WindowEventKind::Focused);
  EXPECT_THAT(app.log(), ElementsAre("toolbar.raise"));
  // Raising does not hand the focus to the toolbar; the log holds no toolbar.focus either.
  EXPECT_FALSE(toolbar.focused);

  for (auto kind : kQuietKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    app.clear_log();
    EXPECT_FALSE(overlay.fire(kind).close_prevented());
    EXPECT_THAT(app.log(), IsEmpty());
  }
}

TEST_F(WindowEvents, OverlayFocusWithoutAToolbarIsHarmless) {
  app.remove_window("toolbar");
  overlay.fire(WindowEventKind::Focused);
  EXPECT_THAT(app.log(), IsEmpty());
}

TEST_F(WindowEvents, ToolbarHidesInsteadOfClosing) {
  EXPECT_TRUE(toolbar.fire(WindowEventKind::CloseRequested).close_prevented());
  ASSERT_EQ(app.window("toolbar"), &toolbar);
  EXPECT_FALSE(toolbar.visible);
  EXPECT_TRUE(overlay.visible);
  EXPECT_THAT(app.log(), ElementsAre("toolbar.hide"));

  // Still refused when hiding fails.
  toolbar.visible = true;
  toolbar.failures.fail("hide", "cannot hide");
  EXPECT_TRUE(toolbar.fire(WindowEventKind::CloseRequested).close_prevented());
  ASSERT_EQ(app.window("toolbar"), &toolbar);

  app.clear_log();
  for (auto kind :
       {WindowEventKind::Focused, WindowEventKind::Unfocused, WindowEventKind::Moved, WindowEventKind::Resized,
        WindowEventKind::ScaleFactorChanged, WindowEventKind::DragDrop, WindowEventKind::Destroyed}) {
    SCOPED_TRACE(static_cast<int>(kind));
    EXPECT_FALSE(toolbar.fire(kind).close_prevented());
  }
  EXPECT_THAT(app.log(), IsEmpty());
  EXPECT_TRUE(toolbar.visible);
}

TEST_F(WindowEvents, SecondStartShowsFocusesAndRaisesTheToolbarOnly) {
  toolbar.visible = false;
  overlay.ignore_cursor = true;
  // The arguments and working directory do not matter; only the toolbar is touched, and the
  // overlay's ignore_cursor stays as set.
  on_second_instance(app, {"vellorin", "--anything", "x"}, "/tmp");
  EXPECT_THAT(app.log(), ElementsAre("toolbar.show", "toolbar.focus", "toolbar.raise"));
  EXPECT_TRUE(toolbar.visible);
  EXPECT_TRUE(toolbar.focused);
  EXPECT_TRUE(overlay.ignore_cursor);
  EXPECT_FALSE(app.exit_code());

  app.remove_window("toolbar");
  app.clear_log();
  on_second_instance(app, {}, "");
  EXPECT_THAT(app.log(), IsEmpty());
}

}  // namespace
}  // namespace vellorin
