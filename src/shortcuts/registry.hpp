#pragma once
// The registry of system-wide shortcuts: which combination is registered for which action,
// and which label each registered action shows beside its tray item.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records.hpp"
#include "shell/shell.hpp"

namespace vellorin {

inline constexpr std::string_view toggle_draw_action = "app.toggleDraw";
inline constexpr std::string_view clear_all_action = "app.clearAll";
inline constexpr std::string_view toggle_draw_event = "vellorin://toggle-draw";
inline constexpr std::string_view clear_all_event = "vellorin://clear-all";

// Replaces every registration of the program with `bindings`, in order. Answers the ids of
// the bindings that failed (unreadable accelerator, refused by the system, or a combination
// that an earlier binding of the same list already holds), in list order. The registry is
// replaced whole, unless its lock is broken: then it stays as it was.
std::vector<std::string> register_shortcuts(shell::App& app, const std::vector<GlobalBinding>& bindings);

// The body of the command set_global_shortcuts: registers the bindings, then rebuilds the
// tray menu (a failure of the rebuild is dropped). Answers the failed ids.
std::vector<std::string> set_global_shortcuts(shell::App& app, const std::vector<GlobalBinding>& bindings);

// The label registered for an action, or none (also when the registry is absent or broken).
std::optional<std::string> shortcut_label(shell::App& app, std::string_view action_id);

// The shortcut service's handler: a press of a registered combination emits its action's
// event to every page; releases, unknown combinations and other actions do nothing.
void on_global_shortcut(shell::App& app, const shell::Shortcut& shortcut, shell::ShortcutState state);

}  // namespace vellorin
