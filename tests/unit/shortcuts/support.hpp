#pragma once
// A fake application with the managed values the registry and the tray menu use.

#include <string>
#include <vector>

#include "records.hpp"
#include "shell/fake/fake.hpp"
#include "shortcuts/accelerator.hpp"
#include "shortcuts/registry.hpp"
#include "shortcuts/tray_menu.hpp"

namespace vellorin::testing {

struct ShortcutApp {
  shell::fake::FakeApp app;

  ShortcutApp() {
    app.managed().emplace<ShortcutsState>();
    app.managed().emplace<MenuLabelsState>(default_menu_labels());
  }

  Shortcuts registry() {
    auto held = app.state<ShortcutsState>()->lock();
    return held ? **held : Shortcuts{};
  }

  // The names of the events sent so far, each with a null payload.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& e : app.events()) out.push_back(e.payload == "null" ? e.event : e.event + " " + e.payload);
    return out;
  }

  shell::fake::FakeTray& add_tray() {
    auto menu = build_tray_menu(app);
    shell::TrayIconConfig config;
    config.id = std::string(tray_icon_id);
    config.menu = *menu;
    config.on_menu_event = on_tray_menu_event;
    config.on_icon_event = on_tray_icon_event;
    auto tray = app.create_tray(std::move(config));
    return static_cast<shell::fake::FakeTray&>(**tray);
  }
};

inline shell::Shortcut shortcut(std::string_view accel) { return *parse_accelerator(accel); }

// The accelerator texts of the menu's `toggle` and `clear` items ("-" for none).
using Texts = std::pair<std::string, std::string>;
inline Texts accelerator_texts(const shell::Menu& menu) {
  std::string toggle = "?", clear = "?";
  for (const auto& item : menu.items) {
    if (item.id == "toggle") toggle = item.accelerator.value_or("-");
    if (item.id == "clear") clear = item.accelerator.value_or("-");
  }
  return {toggle, clear};
}

inline const std::vector<GlobalBinding> defaults = {
    {"app.toggleDraw", "ctrl+shift+KeyD", "Ctrl+Shift+D"},
    {"app.clearAll", "ctrl+shift+KeyX", "Ctrl+Shift+X"},
};

}  // namespace vellorin::testing
