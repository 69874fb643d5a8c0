/*
 * Exercises the registry that binds accelerator combinations to action ids. register_shortcuts and
 * set_global_shortcuts hand combinations to a fake service that can refuse those "held elsewhere"
 * and return the failed ids; set_global_shortcuts also updates the tray's accelerator texts.
 * on_global_shortcut turns a press back into an event through the registry. The helper registry()
 * copies the locked Shortcuts state, so every check sees a snapshot.
 */
#include "shortcuts/registry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support.hpp"

namespace vellorin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using testing::accelerator_texts;
using testing::Texts;
using testing::defaults;
using testing::shortcut;
using testing::ShortcutApp;

TEST(Registry, RegistersTheBindingsAndRecordsTheirActionsAndLabels) {
  ShortcutApp t;
  // Each combination reaches the service in list order.
  EXPECT_THAT(register_shortcuts(t.app, defaults), IsEmpty());
  EXPECT_THAT(t.app.shortcuts.registered, ElementsAre(shortcut("ctrl+shift+KeyD"), shortcut("ctrl+shift+KeyX")));
  auto r = t.registry();
  EXPECT_THAT(r.actions, UnorderedElementsAre(Pair(shortcut("ctrl+shift+KeyD"), "app.toggleDraw"),
                                              Pair(shortcut("ctrl+shift+KeyX"), "app.clearAll")));
  // action_labels comes out ordered by id, clearAll before toggleDraw, whatever the list order; an
  // id that was never bound has no label.
  EXPECT_THAT(r.action_labels, ElementsAre(Pair("app.clearAll", "Ctrl+Shift+X"), Pair("app.toggleDraw", "Ctrl+Shift+D")));
  EXPECT_EQ(shortcut_label(t.app, "app.toggleDraw"), "Ctrl+Shift+D");
  EXPECT_EQ(shortcut_label(t.app, "app.undo"), std::nullopt);
}

TEST(Registry, ACombinationHeldElsewhereFailsAndLeavesItsItemWithoutAcceleratorText) {
  ShortcutApp t;
  // The fake service refuses this combination, so toggleDraw is missing from both maps and its
  // tray item shows "-".
  t.app.shortcuts.held_elsewhere.push_back(shortcut("ctrl+shift+KeyD"));
  auto& tray = t.add_tray();
  EXPECT_THAT(set_global_shortcuts(t.app, defaults), ElementsAre("app.toggleDraw"));
  EXPECT_THAT(t.registry().actions, UnorderedElementsAre(Pair(shortcut("ctrl+shift+KeyX"), "app.clearAll")));
  EXPECT_THAT(t.registry().action_labels, ElementsAre(Pair("app.clearAll", "Ctrl+Shift+X")));
  EXPECT_EQ(accelerator_texts(tray.config.menu), Texts("-", "Ctrl+Shift+X"));
}

// The system lets the program take its own combination twice; the registry refuses the
// later binding, also when the two texts spell the combination differently.
TEST(Registry, TheSameCombinationTwiceInOneListRefusesTheLaterBinding) {
  ShortcutApp t;
  // "SHIFT + ctrl + keyd" parses to the same Shortcut as "ctrl+shift+KeyD", so the duplicate is
  // caught after parsing. Only one registration reaches the service, and a press emits
  // toggleDraw's event.
  auto failed = register_shortcuts(t.app, {{"app.toggleDraw", "ctrl+shift+KeyD", "Ctrl+Shift+D"},
                                           {"app.clearAll", "SHIFT + ctrl + keyd", "Ctrl+Shift+D"}});
  EXPECT_THAT(failed, ElementsAre("app.clearAll"));
  EXPECT_EQ(t.app.shortcuts.registered.size(), 1u);
  on_global_shortcut(t.app, shortcut("ctrl+shift+KeyD"), shell::ShortcutState::Pressed);
  EXPECT_THAT(t.events(), ElementsAre("vellorin://toggle-draw"));
  EXPECT_EQ(shortcut_label(t.app, "app.clearAll"), std::nullopt);
}

// One id may own several combinations, each in actions, while action_labels keeps only the later
// label, "Alt+F9".
TEST(Registry, TheSameIdWithTwoCombinationsKeepsBothAndTheLaterLabel) {
  ShortcutApp t;
  EXPECT_THAT(register_shortcuts(t.app, {{"app.clearAll", "ctrl+shift+KeyX", "Ctrl+Shift+X"},
                                         {"app.clearAll", "alt+F9", "Alt+F9"}}),
              IsEmpty());
  on_global_shortcut(t.app, shortcut("ctrl+shift+KeyX"), shell::ShortcutState::Pressed);
  on_global_shortcut(t.app, shortcut("alt+F9"), shell::ShortcutState::Pressed);
  EXPECT_THAT(t.events(), ElementsAre("vellorin://clear-all", "vellorin://clear-all"));
  EXPECT_EQ(shortcut_label(t.app, "app.clearAll"), "Alt+F9");
}

TEST(Registry, FailedIdsComeInTheOrderOfTheList) {
  ShortcutApp t;
  t.app.shortcuts.held_elsewhere.push_back(shortcut("alt+KeyH"));
  // Each entry fails for a different reason: an unreadable accelerator, a combination held
  // elsewhere, an empty one, a repeat of b.ok's combination, or modifiers with no key. The
  // failures are reported in list order rather than grouped by reason.
  auto failed = register_shortcuts(t.app, {{"a.unreadable", "ctrl++KeyA", "x"},
                                           {"b.ok", "ctrl+KeyB", "Ctrl+B"},
                                           {"c.held", "alt+KeyH", "Alt+H"},
                                           {"d.empty", "", ""},
                                           {"e.repeat", "ctrl+KeyB", "Ctrl+B"},
                                           {"f.modifiers", "ctrl+shift", "Ctrl+Shift"},
                                           {"g.ok", "meta+alt+KeyD", "Alt+Win+D"}});
  EXPECT_THAT(failed, ElementsAre("a.unreadable", "c.held", "d.empty", "e.repeat", "f.modifiers"));
  EXPECT_THAT(t.registry().action_labels, ElementsAre(Pair("b.ok", "Ctrl+B"), Pair("g.ok", "Alt+Win+D")));
  // "meta+alt+KeyD" parses with alt and meta set.
  EXPECT_THAT(t.app.shortcuts.registered,
              ElementsAre(shortcut("ctrl+KeyB"), shell::Shortcut{{.alt = true, .meta = true}, "KeyD"}));
}

// A combination without Ctrl, Alt or the logo key would take a key from every other program
// on the desktop: whatever a page sends, none reaches the service.
TEST(Registry, ACombinationWithoutCtrlAltOrTheLogoKeyIsNeverRegistered) {
  ShortcutApp t;
  auto& tray = t.add_tray();
  // Shift alone does not qualify a combination, so only alt+shift+KeyD is registered. Both
  // clearAll bindings fail, leaving the clear item at "-".
  auto failed = set_global_shortcuts(t.app, {{"app.clearAll", "KeyB", "B"},
                                             {"app.toggleDraw", "Space", "Space"},
                                             {"app.toggleDraw", "Enter", "Enter"},
                                             {"app.toggleDraw", "Escape", "Escape"},
                                             {"app.toggleDraw", "shift+KeyA", "Shift+A"},
                                             {"app.clearAll", "SHIFT+F5", "Shift+F5"},
                                             {"app.toggleDraw", "alt+shift+KeyD", "Alt+Shift+D"}});
  EXPECT_THAT(failed, ElementsAre("app.clearAll", "app.toggleDraw", "app.toggleDraw", "app.toggleDraw",
                                  "app.toggleDraw", "app.clearAll"));
  EXPECT_THAT(t.app.shortcuts.registered, ElementsAre(shortcut("alt+shift+KeyD")));
  EXPECT_THAT(t.registry().action_labels, ElementsAre(Pair("app.toggleDraw", "Alt+Shift+D")));
  EXPECT_EQ(accelerator_texts(tray.config.menu), Texts("Alt+Shift+D", "-"));
}

TEST(Registry, AnEmptyListClearsEverythingAndTheTrayAcceleratorTexts) {
  ShortcutApp t;
  auto& tray = t.add_tray();
  set_global_shortcuts(t.app, defaults);
  EXPECT_EQ(accelerator_texts(tray.config.menu), Texts("Ctrl+Shift+D", "Ctrl+Shift+X"));

  // An empty list fails nothing, and unregister_calls counts two after the two calls of
  // set_global_shortcuts.
  EXPECT_THAT(set_global_shortcuts(t.app, {}), IsEmpty());
  EXPECT_THAT(t.app.shortcuts.registered, IsEmpty());
  EXPECT_EQ(t.app.shortcuts.unregister_calls, 2);
  EXPECT_THAT(t.registry().actions, IsEmpty());
  EXPECT_THAT(t.registry().action_labels, IsEmpty());
  EXPECT_EQ(accelerator_texts(tray.config.menu), Texts("-", "-"));
  // Only accelerator texts are cleared; the item texts keep their default labels.
  EXPECT_EQ(tray.config.menu.items[0].text, "Toggle drawing mode");
  EXPECT_EQ(tray.config.menu.items[2].text, "Clear all drawings");
}

// A new set replaces the old one whole: a press of a combination of the old set that the
// new one does not hold does nothing.
TEST(Registry, ANewSetReplacesTheOldOneWhole) {
  ShortcutApp t;
  register_shortcuts(t.app, defaults);
  // The second set replaces the first, so the old combinations stop emitting even though neither
  // appears in the new list.
  register_shortcuts(t.app, {{"app.toggleDraw", "alt+KeyT", "Alt+T"}});
  on_global_shortcut(t.app, shortcut("ctrl+shift+KeyX"), shell::ShortcutState::Pressed);
  on_global_shortcut(t.app, shortcut("ctrl+shift+KeyD"), shell::ShortcutState::Pressed);
  EXPECT_THAT(t.events(), IsEmpty());
  on_global_shortcut(t.app, shortcut("alt+KeyT"), shell::ShortcutState::Pressed);
  EXPECT_THAT(t.events(), ElementsAre("vellorin://toggle-draw"));
  EXPECT_THAT(t.registry().action_labels, ElementsAre(Pair("app.toggleDraw", "Alt+T")));
}

TEST(Registry, AFailureToUnregisterIsIgnored) {
  ShortcutApp t;
  // A failing unregister_all does not stop the new set from being registered.
  t.app.failures.fail("unregister_all", "no");
  EXPECT_THAT(register_shortcuts(t.app, defaults), IsEmpty());
  EXPECT_EQ(t.registry().actions.size(), 2u);
}

// With the registry's lock broken the system holds the new set, but the registry, the
// presses and the tray's accelerator texts stay as they were (none).
TEST(Registry, ABrokenLockLeavesTheRegistryAsItWasButStillAnswersTheFailures) {
  ShortcutApp t;
  t.app.shortcuts.held_elsewhere.push_back(shortcut("ctrl+shift+KeyX"));
  auto& tray = t.add_tray();
  // With the lock broken, registration still reaches the service: ctrl+shift+KeyD is held and
  // clearAll fails as held elsewhere. But nothing is recorded, so labels are absent, the tray
  // shows "-" and presses emit nothing.
  t.app.state<ShortcutsState>()->mark_broken();
  EXPECT_THAT(set_global_shortcuts(t.app, defaults), ElementsAre("app.clearAll"));
  EXPECT_THAT(t.app.shortcuts.registered, ElementsAre(shortcut("ctrl+shift+KeyD")));
  EXPECT_EQ(shortcut_label(t.app, "app.toggleDraw"), std::nullopt);
  EXPECT_EQ(accelerator_texts(tray.config.menu), Texts("-", "-"));
  on_global_shortcut(t.app, shortcut("ctrl+shift+KeyD"), shell::ShortcutState::Pressed);
  EXPECT_THAT(t.events(), IsEmpty());
}

TEST(Registry, AFailedTrayRebuildIsDropped) {
  ShortcutApp t;
  t.add_tray();
  // A refused tray update does not show up among the failed ids, and the registry is still filled.
  t.app.failures.fail("tray_set_menu", "menu refused");
  EXPECT_THAT(set_global_shortcuts(t.app, defaults), IsEmpty());
  EXPECT_EQ(t.registry().actions.size(), 2u);
}

TEST(GlobalShortcutHandler, OnlyAPressOfARegisteredActionCombinationEmits) {
  ShortcutApp t;
  // app.undo registers but has no event of its own, so pressing it emits nothing.
  register_shortcuts(t.app, {{"app.toggleDraw", "ctrl+shift+KeyD", "Ctrl+Shift+D"},
                             {"app.clearAll", "ctrl+shift+KeyX", "Ctrl+Shift+X"},
                             {"app.undo", "ctrl+shift+KeyU", "Ctrl+Shift+U"}});
  struct Case {
    const char* accel;
    shell::ShortcutState state;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"ctrl+shift+KeyD", shell::ShortcutState::Pressed, {"vellorin://toggle-draw"}},
      {"ctrl+shift+KeyX", shell::ShortcutState::Pressed, {"vellorin://clear-all"}},
      {"ctrl+shift+KeyD", shell::ShortcutState::Released, {}},
      {"ctrl+shift+KeyX", shell::ShortcutState::Released, {}},
      {"ctrl+shift+KeyU", shell::ShortcutState::Pressed, {}},  // an id without an action
      {"ctrl+KeyD", shell::ShortcutState::Pressed, {}},        // a combination not registered
      {"ctrl+alt+shift+KeyD", shell::ShortcutState::Pressed, {}},
  };
  // Events are cleared per case, so each case's expectation covers only its own press. Releases
  // and combinations with extra modifiers emit nothing.
  for (const auto& c : cases) {
    t.app.clear_events();
    on_global_shortcut(t.app, shortcut(c.accel), c.state);
    EXPECT_EQ(t.events(), c.events) << c.accel;
  }
}

TEST(GlobalShortcutHandler, DoesNothingWithoutAUsableRegistry) {
  // A FakeApp with no ShortcutsState managed: the handler returns without emitting.
  shell::fake::FakeApp bare;  // no registry at all
  on_global_shortcut(bare, shortcut("ctrl+shift+KeyD"), shell::ShortcutState::Pressed);
  EXPECT_TRUE(bare.events().empty());

  ShortcutApp t;
  register_shortcuts(t.app, defaults);
  // The failed emit records nothing and is not raised; after healing, the broken lock alone keeps
  // the next press silent.
  t.app.failures.fail("emit", "closed");
  on_global_shortcut(t.app, shortcut("ctrl+shift+KeyD"), shell::ShortcutState::Pressed);  // ignored
  t.app.failures.heal("emit");
  t.app.state<ShortcutsState>()->mark_broken();
  on_global_shortcut(t.app, shortcut("ctrl+shift+KeyD"), shell::ShortcutState::Pressed);
  EXPECT_TRUE(t.events().empty());
}

}  // namespace
}  // namespace vellorin
