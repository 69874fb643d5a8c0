#include "app/startup.hpp"

#include "app/compositing.hpp"
#include "app/monitors.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "app/session.hpp"
#include "platform/fake/platform.hpp"
#include "records.hpp"
#include "shell/fake/fake.hpp"
#include "shortcuts/registry.hpp"
#include "shortcuts/tray_menu.hpp"

namespace vellorin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// The program's two windows as the shell creates them (hidden, from their definitions),
// the managed values, a primary monitor of 3840 x 2160 at scale 1.5 beside a secondary
// one, and a 2 x 1 default window icon.
struct Started {
  platform::fake::FakePlatform fakes;  // an X11 session's capabilities
  platform::Capabilities& session = fakes.platform.capabilities;
  shell::fake::FakeApp app;
  shell::fake::FakeWindow* overlay;
  shell::fake::FakeWindow* toolbar;
  std::array<std::uint8_t, 8> icon{1, 2, 3, 4, 5, 6, 7, 8};

  Started() {
    overlay = &app.add_window("overlay");
    overlay->size = {800, 600};
    toolbar = &app.add_window("toolbar");
    toolbar->position = {60, 60};
    toolbar->size = {56, 560};
    app.managed().emplace<ShortcutsState>();
    app.managed().emplace<MenuLabelsState>(default_menu_labels());
    app.monitors = {
        {"left", {-1920, 0}, {1920, 1080}, 1.0, false},
        {"main", {0, 0}, {3840, 2160}, 1.5, true},
    };
    shell::Context context;
    context.default_window_icon = shell::ImageView{icon, 2, 1};
    app.set_context(std::move(context));
  }
  shell::fake::FakeTray* tray() { return static_cast<shell::fake::FakeTray*>(app.tray_by_id("vellorin")); }
};

TEST(StartUp, RunsItsStepsInOrder) {
  Started s;
  ASSERT_TRUE(setup_app(s.app, s.fakes));
  EXPECT_THAT(s.app.log(), ElementsAre("overlay.set_position 0,0", "overlay.set_size 3840x2160",
                                       "toolbar.input_where_opaque", "shortcut.unregister_all", "shortcut.register KeyD", "shortcut.register KeyX",
                                       "tray.create vellorin", "overlay.click_through", "overlay.show",
                                       "toolbar.raise", "update.thread"));
}

TEST(StartUp, AnUpdateThreadThatCannotStartEndsTheStartUpWithItsError) {
  Started s;
  s.app.failures.fail("start_update_thread", "no thread");
  auto result = setup_app(s.app, s.fakes);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no thread");
}

TEST(StartUp, LeavesTheOverlayCoveringThePrimaryMonitorVisibleAndClickThroughAndTheToolbarHidden) {
  Started s;
  s.app.monitors[1].position = {1920, -40};
  ASSERT_TRUE(start_app(s.app, s.session));
  EXPECT_EQ(s.overlay->position, (shell::PhysicalPosition{1920, -40}));
  EXPECT_EQ(s.overlay->size, (shell::PhysicalSize{3840, 2160}));  // physical, not scaled
  EXPECT_TRUE(s.overlay->visible);
  EXPECT_TRUE(s.overlay->ignore_cursor);
  EXPECT_FALSE(s.toolbar->visible);
  EXPECT_EQ(s.toolbar->raises, 1);
  EXPECT_EQ(s.toolbar->position, (shell::PhysicalPosition{60, 60}));
}

TEST(StartUp, RegistersTheDefaultShortcuts) {
  Started s;
  ASSERT_TRUE(start_app(s.app, s.session));
  auto held = s.app.state<ShortcutsState>()->lock();
  EXPECT_EQ((*held)->actions.size(), 2u);
  EXPECT_THAT((*held)->action_labels, ElementsAre(Pair("app.clearAll", "Ctrl+Shift+X"), Pair("app.toggleDraw", "Ctrl+Shift+D")));
  EXPECT_EQ(default_global_bindings(),
            (std::vector<GlobalBinding>{{"app.toggleDraw", "ctrl+shift+KeyD", "Ctrl+Shift+D"},
                                        {"app.clearAll", "ctrl+shift+KeyX", "Ctrl+Shift+X"}}));
}

TEST(StartUp, CreatesTheTrayIconWithItsMenuAndACopyOfTheWindowIcon) {
  Started s;
  ASSERT_TRUE(start_app(s.app, s.session));
  auto* tray = s.tray();
  ASSERT_NE(tray, nullptr);
  const auto& c = tray->config;
  EXPECT_EQ(c.tooltip, "Vellorin");
  EXPECT_FALSE(c.menu_on_left_click);
  ASSERT_TRUE(c.icon_rgba);
  EXPECT_THAT(*c.icon_rgba, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
  s.icon.fill(0);  // a copy: the context's pixels may go
  EXPECT_EQ((*c.icon_rgba)[0], 1);
  EXPECT_EQ(c.icon_width, 2u);
  EXPECT_EQ(c.icon_height, 1u);
  ASSERT_EQ(c.menu.items.size(), 5u);
  EXPECT_EQ(c.menu.items[0].accelerator, "Ctrl+Shift+D");
  EXPECT_EQ(c.menu.items[2].accelerator, "Ctrl+Shift+X");

  // The handlers are the tray's: a left click toggles, `quit` ends with 0.
  tray->icon_event({shell::TrayIconEvent::Kind::Click, shell::MouseButton::Left, shell::MouseButtonState::Released});
  ASSERT_EQ(s.app.events().size(), 1u);
  EXPECT_EQ(s.app.events()[0].event, "vellorin://toggle-draw");
  tray->choose("quit");
  EXPECT_EQ(s.app.exit_code(), 0);
}

TEST(StartUp, InstallsTheWindowEventHandlers) {
  Started s;
  ASSERT_TRUE(start_app(s.app, s.session));
  EXPECT_TRUE(s.overlay->fire(shell::WindowEventKind::CloseRequested).close_prevented());
  EXPECT_NE(s.app.window("overlay"), nullptr);
  int raises = s.toolbar->raises;
  s.overlay->fire(shell::WindowEventKind::Focused);
  EXPECT_EQ(s.toolbar->raises, raises + 1);
  s.toolbar->visible = true;
  EXPECT_TRUE(s.toolbar->fire(shell::WindowEventKind::CloseRequested).close_prevented());
  EXPECT_FALSE(s.toolbar->visible);
}

TEST(StartUp, ADefaultShortcutHeldElsewhereIsLeftOutAndStartUpCompletes) {
  Started s;
  s.app.shortcuts.held_elsewhere.push_back({{.ctrl = true, .shift = true}, "KeyD"});
  ASSERT_TRUE(start_app(s.app, s.session));
  auto held = s.app.state<ShortcutsState>()->lock();
  EXPECT_THAT((*held)->action_labels, ElementsAre(Pair("app.clearAll", "Ctrl+Shift+X")));
  const auto& items = s.tray()->config.menu.items;
  EXPECT_EQ(items[0].accelerator, std::nullopt);
  EXPECT_EQ(items[2].accelerator, "Ctrl+Shift+X");
  EXPECT_TRUE(s.overlay->visible);
}

// What each failure does: the error is the shell's, passed on as it is; a failing start
// never shows the overlay.
TEST(StartUp, FailureTable) {
  struct Case {
    const char* name;
    std::function<void(Started&)> arrange;
    std::optional<std::string> error;  // none: start-up completes
    bool tray_created;
  };
  const Case cases[] = {
      {"monitor query fails", [](Started& s) { s.app.failures.fail("primary_monitor", "no screen"); }, "no screen",
       false},
      {"no primary monitor", [](Started& s) { s.app.monitors[1].primary = false; }, std::nullopt, true},
      {"moving fails", [](Started& s) { s.overlay->failures.fail("set_position", "move refused"); }, "move refused",
       false},
      {"resizing fails", [](Started& s) { s.overlay->failures.fail("set_size", "size refused"); }, "size refused",
       false},
      {"no toolbar window", [](Started& s) { s.app.remove_window("toolbar"); }, std::nullopt, true},
      {"shortcuts refused", [](Started& s) { s.app.failures.fail("register_shortcut", "busy"); }, std::nullopt, true},
      {"tray icon fails", [](Started& s) { s.app.failures.fail("create_tray", "no icon"); }, "no icon", false},
      {"click-through fails", [](Started& s) { s.overlay->failures.fail("set_ignore_cursor_events", "x"); },
       std::nullopt, true},
      {"showing fails", [](Started& s) { s.overlay->failures.fail("show", "show refused"); }, "show refused", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Started s;
    c.arrange(s);
    auto result = setup_app(s.app, s.fakes);
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), *c.error);
      EXPECT_FALSE(s.overlay->visible);
    } else {
      ASSERT_TRUE(result) << result.error();
      EXPECT_TRUE(s.overlay->visible);
    }
    EXPECT_EQ(s.tray() != nullptr, c.tray_created);
    // The update thread starts only after a start-up that succeeded.
    const auto log = s.app.log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "update.thread"), c.error ? 0 : 1);
  }
}

// Without a primary monitor the overlay covers the first; without any monitor it keeps the
// size of its definition and its place.
TEST(StartUp, WithoutAPrimaryMonitorTheOverlayCoversTheFirst) {
  Started s;
  s.app.monitors[1].primary = false;
  ASSERT_TRUE(start_app(s.app, s.session));
  EXPECT_EQ(s.overlay->position, (shell::PhysicalPosition{-1920, 0}));
  EXPECT_EQ(s.overlay->size, (shell::PhysicalSize{1920, 1080}));
  EXPECT_TRUE(s.overlay->visible);

  Started none;
  none.app.monitors.clear();
  none.overlay->position = {12, 34};
  ASSERT_TRUE(start_app(none.app, none.session));
  EXPECT_EQ(none.overlay->size, (shell::PhysicalSize{800, 600}));
  EXPECT_EQ(none.overlay->position, (shell::PhysicalPosition{12, 34}));
  EXPECT_TRUE(none.overlay->visible);
  EXPECT_EQ(none.toolbar->position, (shell::PhysicalPosition{60, 60}));
}

// The toolbar's defined place (60, 60) is taken from the corner of the overlay's monitor, in
// that monitor's scale, wherever the monitor lies.
TEST(StartUp, TheToolbarStartsAtItsPlaceOnThePrimaryMonitor) {
  struct Case {
    const char* name;
    shell::PhysicalPosition primary;
    double scale;
    shell::PhysicalPosition want;
  } cases[] = {
      {"right of the other monitor", {1920, 0}, 1.0, {1980, 60}},
      {"lower than the other monitor", {2560, 360}, 1.0, {2620, 420}},
      {"left of and above the origin", {-3840, -200}, 1.5, {-3750, -110}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Started s;
    shell::Context context;
    shell::WindowDefinition toolbar;
    toolbar.label = "toolbar";
    toolbar.x = 60;
    toolbar.y = 60;
    context.windows = {toolbar};
    s.app.set_context(std::move(context));
    s.app.monitors = {{"left", {0, 0}, {1920, 1080}, 1.0, false}, {"main", c.primary, {2560, 1440}, c.scale, true}};
    ASSERT_TRUE(start_app(s.app, s.session));
    EXPECT_EQ(s.overlay->position, c.primary);
    EXPECT_EQ(s.toolbar->position, c.want);
    EXPECT_FALSE(s.toolbar->visible);
  }
}

// A change of the monitors fits the overlay to the primary monitor again (only when it is not
// fitted already) and then tells the pages; the toolbar is the toolbar page's to bring back.
TEST(StartUp, ThenTheOverlayFollowsTheMonitors) {
  Started s;
  ASSERT_TRUE(start_app(s.app, s.session));
  ASSERT_TRUE(s.app.has_monitors_handler());
  const shell::Monitor left{"left", {-1920, 0}, {1920, 1080}, 1.0, false};
  struct Step {
    const char* name;
    std::vector<shell::Monitor> monitors;
    std::vector<std::string> log;
  } steps[] = {
      {"the primary grows", {left, {"main", {0, 0}, {2560, 1440}, 1.0, true}},
       {"overlay.set_position 0,0", "overlay.set_size 2560x1440"}},
      {"nothing that concerns the overlay", {{"main", {0, 0}, {2560, 1440}, 1.0, true}}, {}},
      {"the primary role passes to the left one", {{"left", {-1920, 0}, {1920, 1080}, 1.0, true},
                                                   {"main", {0, 0}, {2560, 1440}, 1.0, false}},
       {"overlay.set_position -1920,0", "overlay.set_size 1920x1080"}},
      {"no primary: the first", {{"main", {0, 0}, {1280, 720}, 1.0, false}, left},
       {"overlay.set_position 0,0", "overlay.set_size 1280x720"}},
      {"no monitor at all", {}, {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    s.app.clear_log();
    s.app.clear_events();
    s.app.change_monitors(step.monitors);
    std::vector<std::string> changes;
    for (const auto& line : s.app.log())
      if (!line.ends_with("?") && line != "monitors.changed") changes.push_back(line);
    EXPECT_EQ(changes, step.log);
    ASSERT_EQ(s.app.events().size(), 1u);
    EXPECT_EQ(s.app.events()[0].event, "vellorin://monitors-changed");
    EXPECT_EQ(s.app.events()[0].payload, "null");
  }
  // A failure leaves the overlay where it is, and the pages still hear of the change.
  s.overlay->failures.fail("set_position", "cannot move");
  s.app.clear_events();
  s.app.change_monitors({{"main", {0, 0}, {800, 600}, 1.0, true}});
  EXPECT_EQ(s.overlay->size, (shell::PhysicalSize{1280, 720}));
  EXPECT_EQ(s.app.events().size(), 1u);
}

// Where the toolbar's window (66 x 605 here) goes after a change of the monitors.
TEST(MonitorsChange, TheToolbarStaysOnItsMonitorOrComesBackOntoThePrimary) {
  using shell::Monitor;
  using shell::PhysicalPosition;
  const Monitor left{"DUMMY1", {0, 0}, {1920, 1080}, 1.0, false};
  const Monitor primary{"DUMMY0", {1920, 0}, {1920, 1080}, 1.0, true};
  const Monitor grown{"DUMMY0", {1920, 0}, {2560, 1440}, 1.0, true};
  const Monitor alone{"DUMMY0", {0, 0}, {1280, 720}, 1.0, true};
  struct Case {
    const char* name;
    PhysicalPosition at;
    std::vector<Monitor> before, now;
    std::optional<PhysicalPosition> want;  // none: it stays
  } cases[] = {
      {"its monitor as it was", {60, 237}, {left, primary}, {left, grown}, std::nullopt},
      {"its monitor as it was, across the line to the next one", {1890, 237}, {left, primary}, {left, primary},
       std::nullopt},
      {"its monitor as it was, past its bottom edge (grown with the text): held within it", {60, 500}, {left, primary},
       {left, primary}, PhysicalPosition{60, 475}},
      {"its monitor grew: the same distance from its left and top edges", {1980, 237}, {left, primary}, {left, grown},
       std::nullopt},
      {"nearer the right and bottom edges: the same distance from those", {3700, 400}, {left, primary}, {left, grown},
       PhysicalPosition{4340, 760}},
      {"past its monitor's right edge: held within it", {3780, 400}, {left, primary}, {left, grown},
       PhysicalPosition{4414, 760}},
      {"its monitor shrank: held within it", {1980, 237}, {left, grown}, {alone}, PhysicalPosition{60, 115}},
      {"its monitor moved to the origin", {1980, 237}, {left, primary}, {{"DUMMY0", {0, 0}, {1920, 1080}, 1.0, true}},
       PhysicalPosition{60, 237}},
      {"its monitor went: onto the primary, at the same edge", {60, 237}, {left, primary}, {primary},
       PhysicalPosition{1980, 237}},
      {"its monitor went, near its right and bottom edges", {1800, 400}, {left, primary}, {alone},
       PhysicalPosition{1160, 40}},
      {"on no monitor and shown whole now", {100, 100}, {primary}, {left, primary}, std::nullopt},
      {"on no monitor and not shown whole", {-500, 100}, {primary}, {primary}, PhysicalPosition{1920, 100}},
      {"taller than the monitor it comes onto: its top edge",
       {1980, 237},
       {left, primary},
       {{"DUMMY0", {0, 0}, {800, 400}, 1.0, true}},
       PhysicalPosition{60, 0}},
      // Without names of their own, a monitor is known again by its rectangle.
      {"names shared: the same rectangle is the same monitor",
       {60, 237},
       {{"", {0, 0}, {1920, 1080}, 1.0, false}, {"", {1920, 0}, {1920, 1080}, 1.0, true}},
       {{"", {0, 0}, {1920, 1080}, 1.0, false}, {"", {1920, 0}, {2560, 1440}, 1.0, true}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Monitor* home = &c.now.front();
    for (const auto& m : c.now)
      if (m.primary) home = &m;
    EXPECT_EQ(place_after_change(c.at, {66, 605}, c.before, c.now, *home), c.want);
  }
}

TEST(StartUp, ThenTheToolbarFollowsTheMonitors) {
  Started s;
  s.app.monitors = {{"left", {0, 0}, {1920, 1080}, 1.0, false}, {"main", {1920, 0}, {1920, 1080}, 1.0, true}};
  s.toolbar->position = {60, 237};
  s.toolbar->size = {66, 605};
  ASSERT_TRUE(start_app(s.app, s.session));
  s.app.change_monitors({{"main", {0, 0}, {1280, 720}, 1.0, true}});
  EXPECT_EQ(s.toolbar->position, (shell::PhysicalPosition{60, 115}));
  EXPECT_EQ(s.overlay->position, (shell::PhysicalPosition{0, 0}));
  EXPECT_EQ(s.overlay->size, (shell::PhysicalSize{1280, 720}));
  // The next change is reckoned from these monitors: held at the bottom edge, it stays there.
  s.app.change_monitors({{"main", {0, 0}, {2560, 1440}, 1.0, true}});
  EXPECT_EQ(s.toolbar->position, (shell::PhysicalPosition{60, 835}));
}

TEST(StartUp, AnEmptyRegistryMenuWhenNoDefaultCouldBeRegistered) {
  Started s;
  s.app.failures.fail("register_shortcut", "busy");
  ASSERT_TRUE(start_app(s.app, s.session));
  const auto& items = s.tray()->config.menu.items;
  EXPECT_EQ(items[0].accelerator, std::nullopt);
  EXPECT_EQ(items[2].accelerator, std::nullopt);
}

// A second run finds the tray icon and only shows the overlay again.
TEST(StartUp, ASecondRunOnlyShowsTheOverlayAgain) {
  Started s;
  ASSERT_TRUE(start_app(s.app, s.session));
  s.overlay->visible = false;
  s.overlay->ignore_cursor = false;
  s.app.clear_log();
  ASSERT_TRUE(start_app(s.app, s.session));
  EXPECT_THAT(s.app.log(), ElementsAre("overlay.click_through", "overlay.show", "toolbar.raise"));
  EXPECT_EQ(s.app.trays.size(), 1u);
  // The handlers stay the ones of the first run: a focus raises the toolbar once.
  EXPECT_EQ(s.overlay->handler_count(), 1u);
  EXPECT_EQ(s.toolbar->handler_count(), 1u);
}

// In a Wayland session the start-up says once what does not work there and leaves the
// click-through overlay unmapped; everything else is done as elsewhere.
TEST(StartUp, InAWaylandSessionSaysWhatDoesNotWorkAndLeavesTheOverlayUnmapped) {
  Started s;
  s.session = session_capabilities(true);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(start_app(s.app, s.session));
  s.app.clear_log();
  ASSERT_TRUE(start_app(s.app, s.session));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(wayland_notice) + "\n");
  EXPECT_THAT(s.app.log(), ElementsAre("overlay.click_through", "toolbar.raise"));
  EXPECT_FALSE(s.overlay->visible);
  EXPECT_TRUE(s.overlay->ignore_cursor);
  EXPECT_EQ(s.overlay->size, (shell::PhysicalSize{3840, 2160}));
  EXPECT_EQ(s.app.trays.size(), 1u);

  // There the Wayland compositor puts the windows together: no word of a compositing manager,
  // and its news leaves the overlay to its mode.
  s.app.composited = false;
  s.app.clear_log();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(start_app(s.app, s.session));
  s.app.set_compositing(true);
  s.app.set_compositing(false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_THAT(s.app.log(), ElementsAre("overlay.click_through", "toolbar.raise", "compositor.started",
                                       "compositor.stopped"));
}

// In GNOME's Wayland session the click-through overlay comes on the screen at start, its
// input shape set before it is mapped (the shape that compositor keeps), and the notice leaves
// out what works there.
TEST(StartUp, InGnomesWaylandSessionTheOverlayIsMappedAfterItsInputShapeIsSet) {
  Started s;
  s.session = session_capabilities(true, true);
  s.overlay->visible = false;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(start_app(s.app, s.session));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(gnome_wayland_notice) + "\n");
  EXPECT_TRUE(s.overlay->visible);
  EXPECT_TRUE(s.overlay->ignore_cursor);
  const auto& log = s.app.log();
  const auto shape = std::find(log.begin(), log.end(), "overlay.click_through");
  const auto shown = std::find(log.begin(), log.end(), "overlay.show");
  ASSERT_NE(shown, log.end());
  EXPECT_LT(shape, shown);
}

// Without a compositing manager the overlay's transparent pixels are black: it stays hidden,
// one line says why, and it comes (as the page last set it) once a manager runs.
TEST(StartUp, WithoutACompositingManagerTheOverlayWaitsHiddenForOne) {
  Started s;
  s.app.composited = false;
  const std::string note = std::string(kNoCompositorNote) + "\n";
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(setup_app(s.app, s.fakes));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), note);
  EXPECT_FALSE(s.overlay->visible);
  EXPECT_TRUE(s.overlay->ignore_cursor);
  EXPECT_EQ(s.toolbar->raises, 1);
  EXPECT_NE(s.tray(), nullptr);
  ASSERT_FALSE(s.app.log().empty());
  EXPECT_EQ(s.app.log().back(), "update.thread");

  s.overlay->ignore_cursor = false;  // the page went to "draw" meanwhile
  s.app.clear_log();
  ::testing::internal::CaptureStderr();
  s.app.set_compositing(true);
  EXPECT_THAT(s.app.log(), ElementsAre("compositor.started", "overlay.show", "toolbar.raise"));
  EXPECT_TRUE(s.overlay->visible);
  EXPECT_FALSE(s.overlay->ignore_cursor);

  s.app.clear_log();
  s.app.set_compositing(false);
  EXPECT_THAT(s.app.log(), ElementsAre("compositor.stopped", "overlay.hide"));
  EXPECT_FALSE(s.overlay->visible);
  s.overlay->failures.fail("show", "cannot show");
  s.app.set_compositing(true);  // a failure to show is ignored; the toolbar is raised all the same
  EXPECT_FALSE(s.overlay->visible);
  s.overlay->failures.heal("show");
  s.app.set_compositing(true);
  EXPECT_TRUE(s.overlay->visible);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), note);
  const auto log = s.app.log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "toolbar.raise"), 2);

  // A second run does not show the overlay while there is no compositing manager either.
  s.app.set_compositing(false);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(start_app(s.app, s.session));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), note);
  EXPECT_FALSE(s.overlay->visible);
}

TEST(StartUpDeathTest, WithoutAnOverlayWindowTheProgramStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Started s;
        s.app.remove_window("overlay");
        (void)setup_app(s.app, s.fakes);
      },
      ::testing::ExitedWithCode(101), "^overlay window\n$");
}

}  // namespace
}  // namespace vellorin
