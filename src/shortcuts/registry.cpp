#include "shortcuts/registry.hpp"

#include <utility>

#include "shortcuts/accelerator.hpp"
#include "shortcuts/tray_menu.hpp"

namespace vellorin {

std::vector<std::string> register_shortcuts(shell::App& app, const std::vector<GlobalBinding>& bindings) {
  auto& service = app.global_shortcuts();
  (void)service.unregister_all();  // a failure leaves nothing to act on

  Shortcuts fresh;
  std::vector<std::string> failed;
  for (const auto& binding : bindings) {
    auto shortcut = parse_accelerator(binding.accel);
    // The system lets a program take its own combination twice, so a combination repeated
    // in one list is refused here. A combination without Ctrl, Alt or the logo key would take
    // a plain key (or Shift and a key) from every other program: the pages never send one,
    // and whatever a page sends, none is registered.
    if (!shortcut || !has_primary_modifier(*shortcut) || fresh.actions.contains(*shortcut) ||
        !service.register_shortcut(*shortcut)) {
      failed.push_back(binding.id);
      continue;
    }
    fresh.actions.emplace(std::move(*shortcut), binding.id);
    fresh.action_labels[binding.id] = binding.label;
  }

  if (auto* registry = app.state<ShortcutsState>()) {
    if (auto held = registry->lock()) **held = std::move(fresh);
  }
  return failed;
}

std::vector<std::string> set_global_shortcuts(shell::App& app, const std::vector<GlobalBinding>& bindings) {
  auto failed = register_shortcuts(app, bindings);
  (void)rebuild_tray_menu(app);
  return failed;
}

std::optional<std::string> shortcut_label(shell::App& app, std::string_view action_id) {
  auto* registry = app.state<ShortcutsState>();
  if (registry == nullptr) return std::nullopt;
  auto held = registry->lock();
  if (!held) return std::nullopt;
  auto it = (*held)->action_labels.find(std::string(action_id));
  if (it == (*held)->action_labels.end()) return std::nullopt;
  return it->second;
}

void on_global_shortcut(shell::App& app, const shell::Shortcut& shortcut, shell::ShortcutState state) {
  if (state != shell::ShortcutState::Pressed) return;
  std::string action;
  {
    auto* registry = app.state<ShortcutsState>();
    if (registry == nullptr) return;
    auto held = registry->lock();
    if (!held) return;
    auto it = (*held)->actions.find(shortcut);
    if (it == (*held)->actions.end()) return;
    action = it->second;
  }
  if (action == toggle_draw_action)
    (void)app.emit(toggle_draw_event, "null");
  else if (action == clear_all_action)
    (void)app.emit(clear_all_event, "null");
}

}  // namespace vellorin
