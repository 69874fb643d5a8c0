/*
 * Builds the tray icon's menu from the stored MenuLabels and from the labels the shortcut registry
 * holds, and acts on menu choices and icon clicks. set_menu_labels stores new texts and then calls
 * rebuild_tray_menu. rebuild_tray_menu builds the whole menu afresh through build_tray_menu and
 * replaces the icon's menu with it.
 */
#include "shortcuts/tray_menu.hpp"

#include <optional>
#include <utility>

#include "shortcuts/registry.hpp"
#include "toolbar/toolbar.hpp"

namespace vellorin {

MenuLabels default_menu_labels() {
  return MenuLabels{"Toggle drawing mode", "Show/hide toolbar", "Clear all drawings", "Quit"};
}

namespace {

MenuLabels stored_labels(shell::App& app) {
  // The default texts are used both when the state is not registered and when its lock cannot be
  // taken.
  if (auto* stored = app.state<MenuLabelsState>())
    if (auto held = stored->lock()) return **held;
  return default_menu_labels();
}

shell::MenuItem item(std::string_view id, std::string text, std::optional<std::string> accelerator = std::nullopt) {
  return shell::MenuItem{shell::MenuItem::Kind::Item, std::string(id), std::move(text), std::move(accelerator)};
}

}  // namespace

shell::Result<shell::Menu> build_tray_menu(shell::App& app) {
  MenuLabels labels = stored_labels(app);
  shell::Menu menu;
  menu.items.push_back(item(toggle_item, std::move(labels.toggle), shortcut_label(app, toggle_draw_action)));
  menu.items.push_back(item(toolbar_item, std::move(labels.toolbar)));
  menu.items.push_back(item(clear_item, std::move(labels.clear), shortcut_label(app, clear_all_action)));
  menu.items.push_back(shell::MenuItem{shell::MenuItem::Kind::Separator, {}, {}, std::nullopt});
  menu.items.push_back(item(quit_item, std::move(labels.quit)));
  return menu;
}

shell::Status rebuild_tray_menu(shell::App& app) {
  auto menu = build_tray_menu(app);
  if (!menu) return shell::fail(std::move(menu.error()));
  auto* icon = app.tray_by_id(tray_icon_id);
  if (icon == nullptr) return {};
  return icon->set_menu(std::move(*menu));
}

shell::Status set_menu_labels(shell::App& app, MenuLabels labels) {
  auto* stored = app.state<MenuLabelsState>();
  if (stored == nullptr) return shell::fail(std::string(poisoned_lock_error));
  {
    auto held = stored->lock();
    if (!held) return shell::fail(std::string(poisoned_lock_error));
    **held = std::move(labels);
  }
  return rebuild_tray_menu(app);
}

void on_tray_menu_event(shell::App& app, const std::string& item_id) {
  // An id that matches none of the four items is ignored.
  if (item_id == toggle_item)
    (void)app.emit(toggle_draw_event, "null");
  else if (item_id == toolbar_item)
    toggle_toolbar(app);
  else if (item_id == clear_item)
    (void)app.emit(clear_all_event, "null");
  else if (item_id == quit_item)
    app.exit(0);
}

void on_tray_icon_event(shell::TrayIcon& icon, const shell::TrayIconEvent& event) {
  // Only the release of a left click toggles drawing. Presses, other buttons and other kinds of
  // icon event do nothing.
  if (event.kind == shell::TrayIconEvent::Kind::Click && event.button == shell::MouseButton::Left &&
      event.state == shell::MouseButtonState::Released)
    (void)icon.app().emit(toggle_draw_event, "null");
}

}  // namespace vellorin
