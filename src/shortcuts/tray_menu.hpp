#pragma once
// The tray icon's menu: its items and their texts, rebuilding it when the texts or the
// shortcuts change, and what a choice in the menu or a click on the icon does.

#include <string>
#include <string_view>

#include "records.hpp"
#include "shell/shell.hpp"

namespace vellorin {

inline constexpr std::string_view tray_icon_id = "vellorin";

// Item ids, top to bottom; a separator stands between `clear` and `quit`.
inline constexpr std::string_view toggle_item = "toggle";
inline constexpr std::string_view toolbar_item = "toolbar";
inline constexpr std::string_view clear_item = "clear";
inline constexpr std::string_view quit_item = "quit";

inline constexpr std::string_view poisoned_lock_error = "poisoned lock: another task failed inside";

// The menu from the stored texts (the defaults when they cannot be read), with the labels
// registered for app.toggleDraw and app.clearAll as the accelerator texts of `toggle` and
// `clear`.
shell::Result<shell::Menu> build_tray_menu(shell::App& app);

// Builds the menu and sets it on the tray icon `vellorin`; succeeds without doing anything
// more when that icon does not exist yet.
shell::Status rebuild_tray_menu(shell::App& app);

// The body of the command set_menu_labels: stores the texts, then rebuilds the menu. The
// texts stay stored when the rebuild fails; its error is answered.
shell::Status set_menu_labels(shell::App& app, MenuLabels labels);

// The tray icon's handlers.
void on_tray_menu_event(shell::App& app, const std::string& item_id);
void on_tray_icon_event(shell::TrayIcon& icon, const shell::TrayIconEvent& event);

}  // namespace vellorin
