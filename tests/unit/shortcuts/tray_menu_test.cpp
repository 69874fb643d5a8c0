/*
 * Checks the tray menu built from the stored labels and the registry's accelerator texts: toggle,
 * toolbar, clear, a separator and quit. set_menu_labels stores texts in MenuLabelsState and pushes
 * a rebuilt menu to the tray, reporting the tray's error. The menu and icon handlers installed by
 * add_tray emit events, hide or show the toolbar window, or set the exit code.
 */
#include "shortcuts/tray_menu.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support.hpp"

namespace vellorin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::accelerator_texts;
using testing::Texts;
using testing::defaults;
using testing::ShortcutApp;

// "id|text|accelerator" for each item, "---" for the separator.
std::vector<std::string> rows(const shell::Menu& menu) {
  // Items without an accelerator end in an empty field, so "id|text|" marks no shortcut.
  std::vector<std::string> out;
  for (const auto& item : menu.items) {
    if (item.kind == shell::MenuItem::Kind::Separator)
      out.push_back("---");
    else
      out.push_back(item.id + "|" + item.text + "|" + item.accelerator.value_or(""));
  }
  return out;
}

TEST(TrayMenu, DefaultLabels) {
  // The label order is toggle, toolbar, clear, quit.
  EXPECT_EQ(default_menu_labels(), (MenuLabels{"Toggle drawing mode", "Show/hide toolbar", "Clear all drawings", "Quit"}));
}

TEST(TrayMenu, HasItsFiveEntriesInOrderWithTheRegisteredLabels) {
  ShortcutApp t;
  EXPECT_THAT(rows(*build_tray_menu(t.app)),
              ElementsAre("toggle|Toggle drawing mode|", "toolbar|Show/hide toolbar|", "clear|Clear all drawings|", "---",
                          "quit|Quit|"));
  // Only toggle and clear take accelerator texts from the registry; toolbar and quit never carry
  // one.
  register_shortcuts(t.app, defaults);
  EXPECT_THAT(rows(*build_tray_menu(t.app)),
              ElementsAre("toggle|Toggle drawing mode|Ctrl+Shift+D", "toolbar|Show/hide toolbar|",
                          "clear|Clear all drawings|Ctrl+Shift+X", "---", "quit|Quit|"));
}

TEST(TrayMenu, SetMenuLabelsStoresTheTextsAndRebuildsTheIconsMenu) {
  ShortcutApp t;
  register_shortcuts(t.app, defaults);
  auto& tray = t.add_tray();
  // Underscores, markup and an empty text are stored in the Menu exactly as given.
  ASSERT_TRUE(set_menu_labels(t.app, {"Zeichenmodus umschalten", "_Leiste <b>", "", "Beenden"}));
  EXPECT_THAT(rows(tray.config.menu),
              ElementsAre("toggle|Zeichenmodus umschalten|Ctrl+Shift+D", "toolbar|_Leiste <b>|", "clear||Ctrl+Shift+X",
                          "---", "quit|Beenden|"));
  // The accelerator texts follow the registry, the item texts stay.
  set_global_shortcuts(t.app, {{"app.clearAll", "alt+KeyC", "Alt+C"}});
  // Re-registering touches only accelerator texts: toggle's disappears, clear's becomes "Alt+C",
  // and the stored item texts stay.
  EXPECT_EQ(accelerator_texts(tray.config.menu), Texts("-", "Alt+C"));
  EXPECT_EQ(tray.config.menu.items[0].text, "Zeichenmodus umschalten");
}

TEST(TrayMenu, SetMenuLabelsWithoutATrayIconStoresTheTextsForTheNextBuild) {
  ShortcutApp t;
  // Without a tray, set_menu_labels and rebuild_tray_menu still succeed, and the texts are used by
  // the next build.
  ASSERT_TRUE(set_menu_labels(t.app, {"a", "b", "c", "d"}));
  EXPECT_TRUE(rebuild_tray_menu(t.app));
  EXPECT_THAT(rows(*build_tray_menu(t.app)), ElementsAre("toggle|a|", "toolbar|b|", "clear|c|", "---", "quit|d|"));
}

TEST(TrayMenu, AFailedRebuildAnswersItsErrorKeepsTheTextsAndTheIconsMenu) {
  ShortcutApp t;
  auto& tray = t.add_tray();
  t.app.failures.fail("tray_set_menu", "the menu could not be set");
  // The tray's failure text becomes the answer and the icon keeps its old menu. The new texts are
  // still stored, so a rebuild after healing shows "a".
  auto answer = set_menu_labels(t.app, {"a", "b", "c", "d"});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "the menu could not be set");
  EXPECT_EQ(tray.config.menu.items[0].text, "Toggle drawing mode");
  t.app.failures.heal("tray_set_menu");
  ASSERT_TRUE(rebuild_tray_menu(t.app));
  EXPECT_EQ(tray.config.menu.items[0].text, "a");
}

TEST(TrayMenu, ABrokenLabelsLockIsAnsweredAndLaterBuildsUseTheDefaults) {
  ShortcutApp t;
  auto& tray = t.add_tray();
  ASSERT_TRUE(set_menu_labels(t.app, {"a", "b", "c", "d"}));
  // Breaking the lock makes set_menu_labels answer the lock error before any rebuild, so the log
  // stays empty. Later builds, unable to read the labels, fall back to the defaults while the icon
  // keeps "a".
  t.app.state<MenuLabelsState>()->mark_broken();
  t.app.clear_log();
  auto answer = set_menu_labels(t.app, {"e", "f", "g", "h"});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "poisoned lock: another task failed inside");
  EXPECT_THAT(t.app.log(), IsEmpty());  // not rebuilt
  EXPECT_EQ(tray.config.menu.items[0].text, "a");
  EXPECT_EQ(build_tray_menu(t.app)->items[0].text, "Toggle drawing mode");
}

TEST(TrayMenu, MenuChoices) {
  struct Case {
    const char* item;
    std::vector<std::string> events;
    std::optional<int> exit;
  };
  // Item ids match exactly and case-sensitively: only "quit" sets exit code 0, while "Quit", an
  // empty id and "separator" do nothing.
  const Case cases[] = {
      {"toggle", {"vellorin://toggle-draw"}, std::nullopt},
      {"clear", {"vellorin://clear-all"}, std::nullopt},
      {"quit", {}, 0},
      {"Quit", {}, std::nullopt},
      {"", {}, std::nullopt},
      {"separator", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh app per case keeps events and the exit code from carrying over.
    ShortcutApp t;
    t.add_tray().choose(c.item);
    EXPECT_EQ(t.events(), c.events) << c.item;
    EXPECT_EQ(t.app.exit_code(), c.exit) << c.item;
  }
}

TEST(TrayMenu, TheToolbarItemHidesAndShowsTheToolbar) {
  ShortcutApp t;
  auto& toolbar = t.app.add_window("toolbar");
  auto& tray = t.add_tray();
  toolbar.visible = true;
  // A visible toolbar is hidden; a hidden one is shown and raised once, and neither choice emits
  // an event.
  tray.choose("toolbar");
  EXPECT_FALSE(toolbar.visible);
  tray.choose("toolbar");
  EXPECT_TRUE(toolbar.visible);
  EXPECT_EQ(toolbar.raises, 1);
  EXPECT_TRUE(t.events().empty());
}

TEST(TrayMenu, AFailedEmitAfterAChoiceIsIgnored) {
  ShortcutApp t;
  auto& tray = t.add_tray();
  // With emit failing, the choices neither raise the error nor record events.
  t.app.failures.fail("emit", "closed");
  tray.choose("toggle");
  tray.choose("clear");
  EXPECT_TRUE(t.events().empty());
}

// Only a left click, reported at the release, toggles drawing mode.
TEST(TrayIcon, IconEvents) {
  using K = shell::TrayIconEvent::Kind;
  using B = shell::MouseButton;
  using S = shell::MouseButtonState;
  struct Case {
    shell::TrayIconEvent event;
    bool toggles;
  };
  // Only Click with the left button at Released toggles; presses, other buttons, double clicks and
  // pointer movement do not.
  const Case cases[] = {
      {{K::Click, B::Left, S::Released}, true},     {{K::Click, B::Left, S::Pressed}, false},
      {{K::Click, B::Right, S::Released}, false},   {{K::Click, B::Middle, S::Released}, false},
      {{K::DoubleClick, B::Left, S::Released}, false}, {{K::Enter, B::Left, S::Released}, false},
      {{K::Move, B::Left, S::Released}, false},     {{K::Leave, B::Left, S::Released}, false},
  };
  for (const auto& c : cases) {
    ShortcutApp t;
    t.add_tray().icon_event(c.event);
    EXPECT_EQ(t.events().size(), c.toggles ? 1u : 0u) << int(c.event.kind) << "/" << int(c.event.button) << "/"
                                                       << int(c.event.state);
    if (c.toggles) {
      EXPECT_EQ(t.events()[0], "vellorin://toggle-draw");
    }
  }
}

}  // namespace
}  // namespace vellorin
