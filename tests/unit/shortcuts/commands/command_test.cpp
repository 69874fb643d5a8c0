// The two commands through the program's dispatcher: what a page sends reaches the registry
// and the tray menu, and arguments that cannot be read change nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"
#include "platform/fake/platform.hpp"
#include "support.hpp"

namespace vellorin {
namespace {

using ::testing::ElementsAre;
using testing::accelerator_texts;
using testing::defaults;
using testing::ShortcutApp;
using testing::Texts;

shell::Answer call(shell::App& app, const std::string& command, std::string args) {
  auto sink = std::make_shared<shell::fake::RecordingSink>();
  auto request = shell::fake::make_request(command, std::move(args), sink);
  static platform::fake::FakePlatform fakes;
  EXPECT_TRUE(vellorin::invoke_handler(app, fakes, request));
  EXPECT_TRUE(sink->wait_for(1));
  return sink->answers().at(0);
}

TEST(ShortcutCommands, SetGlobalShortcutsAnswersTheFailedIdsAndRebuildsTheMenu) {
  ShortcutApp t;
  t.app.shortcuts.held_elsewhere.push_back(testing::shortcut("ctrl+shift+KeyD"));
  auto& tray = t.add_tray();
  auto a = call(t.app, "set_global_shortcuts",
                R"({"bindings":[{"id":"app.toggleDraw","accel":"ctrl+shift+KeyD","label":"Ctrl+Shift+D"},)"
                R"({"id":"app.clearAll","accel":"alt+KeyC","label":"Alt+C"}]})");
  EXPECT_EQ(a.kind, shell::Answer::Kind::Json);
  EXPECT_EQ(a.data, R"(["app.toggleDraw"])");
  EXPECT_EQ(accelerator_texts(tray.config.menu), Texts("-", "Alt+C"));
}

// A list whose second binding lacks its label is refused whole: nothing is unregistered,
// nothing registered, the menu stays.
TEST(ShortcutCommands, ArgumentsThatCannotBeReadLeaveEverythingAsItWas) {
  ShortcutApp t;
  auto& tray = t.add_tray();
  set_global_shortcuts(t.app, defaults);
  int unregistered = t.app.shortcuts.unregister_calls;
  auto menu_before = tray.config.menu.items;
  auto a = call(t.app, "set_global_shortcuts",
                R"({"bindings":[{"id":"app.toggleDraw","accel":"alt+KeyT","label":"Alt+T"},)"
                R"({"id":"app.clearAll","accel":"alt+KeyC"}]})");
  EXPECT_EQ(a.kind, shell::Answer::Kind::Error);
  EXPECT_EQ(t.app.shortcuts.unregister_calls, unregistered);
  EXPECT_EQ(t.app.shortcuts.registered.size(), 2u);
  EXPECT_EQ(t.registry().action_labels.at("app.toggleDraw"), "Ctrl+Shift+D");
  EXPECT_EQ(accelerator_texts(tray.config.menu), Texts("Ctrl+Shift+D", "Ctrl+Shift+X"));

  auto b = call(t.app, "set_menu_labels", R"({"labels":["a","b","c"]})");
  EXPECT_EQ(b.kind, shell::Answer::Kind::Error);
  EXPECT_EQ(tray.config.menu.items[0].text, menu_before[0].text);
  EXPECT_EQ(build_tray_menu(t.app)->items[0].text, "Toggle drawing mode");
}

TEST(ShortcutCommands, SetMenuLabelsAnswersNullOrTheError) {
  ShortcutApp t;
  auto& tray = t.add_tray();
  auto a = call(t.app, "set_menu_labels", R"({"labels":{"toggle":"A","toolbar":"B","clear":"C","quit":"D"}})");
  EXPECT_EQ(a.kind, shell::Answer::Kind::Json);
  EXPECT_EQ(a.data, "null");
  EXPECT_EQ(tray.config.menu.items[4].text, "D");
  t.app.state<MenuLabelsState>()->mark_broken();
  auto b = call(t.app, "set_menu_labels", R"({"labels":{"toggle":"E","toolbar":"F","clear":"G","quit":"H"}})");
  EXPECT_EQ(b.kind, shell::Answer::Kind::Error);
  EXPECT_EQ(b.data, "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace vellorin
