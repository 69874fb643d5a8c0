/*
 * Builds the shell's permission grant from constant tables only. Each module's command list is
 * joined to its module name as "plugin:<module>|<command>", and each name becomes an allowed entry
 * granted to the overlay and toolbar windows for local origin. The drag command is then added for
 * the toolbar alone. The allowed list is sorted by full name, and the deny list, scopes and
 * own-command check are reset. Nothing is read at run time, so every call gives the same grant.
 */
#include "context/permissions.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>
#include <string>

namespace vellorin {
namespace {

// A module's name paired with a view over one of the constant command arrays below; the arrays
// have static storage, so the spans stay valid for the whole program.
struct Module {
  std::string_view name;
  std::span<const std::string_view> commands;
};

// The core default set, module by module.
constexpr std::string_view kEvent[] = {"emit", "emit_to", "listen", "unlisten"};

// The window queries and the toggle a drag region's double press asks for. Every other
// window action (show, hide, move, resize, focus, on top, mouse pass-through, ...) stays
// with the program's own commands.
constexpr std::string_view kWindow[] = {
    "activity_name",
    "available_monitors",
    "current_monitor",
    "cursor_position",
    "get_all_windows",
    "inner_position",
    "inner_size",
    "is_always_on_top",
    "is_closable",
    "is_decorated",
    "is_enabled",
    "is_focused",
    "is_fullscreen",
    "is_maximizable",
    "is_maximized",
    "is_minimizable",
    "is_minimized",
    "is_resizable",
    "is_visible",
    "monitor_from_point",
    "outer_position",
    "outer_size",
    "primary_monitor",
    "scale_factor",
    "scene_identifier",
    "theme",
    "title",
    "internal_toggle_maximize",
};

constexpr std::string_view kWebview[] = {"get_all_webviews", "internal_toggle_devtools", "webview_position",
                                         "webview_size"};

constexpr std::string_view kApp[] = {"bundle_type",
                                     "identifier",
                                     "name",
                                     "register_listener",
                                     "remove_listener",
                                     "shell_version",
                                     "supports_multiple_windows",
                                     "version"};

constexpr std::string_view kImage[] = {"from_bytes", "from_path", "new", "rgba", "size"};

constexpr std::string_view kMenu[] = {
    "append",
    "create_default",
    "get",
    "insert",
    "is_checked",
    "is_enabled",
    "items",
    "new",
    "popup",
    "prepend",
    "remove",
    "remove_at",
    "set_accelerator",
    "set_as_app_menu",
    "set_as_help_menu",
    "set_as_window_menu",
    "set_as_windows_menu",
    "set_checked",
    "set_enabled",
    "set_icon",
    "set_text",
    "text",
};

constexpr std::string_view kTray[] = {
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_icon_with_template",
    "set_menu",
    "set_show_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
};

constexpr std::string_view kPath[] = {"basename", "dirname",   "extname", "is_absolute",
                                      "join",     "normalize", "resolve", "resolve_directory"};

constexpr std::string_view kResources[] = {"close"};

// The array's size is written out: an extra entry without raising the count does not compile,
// while a count above the entries listed leaves empty modules at the end. The order here does not
// matter, since the grant is sorted afterwards.
constexpr std::array<Module, 9> kCoreDefaultSet{{
    {"app", kApp},
    {"event", kEvent},
    {"image", kImage},
    {"menu", kMenu},
    {"path", kPath},
    {"resources", kResources},
    {"tray", kTray},
    {"webview", kWebview},
    {"window", kWindow},
}};

// Builds the name the shell matches on, e.g. ("window", "title") gives "plugin:window|title".
std::string full_name(std::string_view module, std::string_view command) {
  std::string out = "plugin:";
  out += module;
  out += '|';
  out += command;
  return out;
}

// A fresh grant per call, so each allowed entry owns its own list of window labels.
shell::OperationGrant local_grant(std::initializer_list<const char*> windows) {
  shell::OperationGrant g;
  for (const char* w : windows) g.windows.emplace_back(w);
  g.origin = shell::Origin::Local;
  return g;
}

}  // namespace

shell::PermissionGrant build_permission_grant() {
  shell::PermissionGrant grant;
  // Command names repeat across modules ("new" in image, menu and tray; "set_icon" in menu and
  // tray), but the module prefix keeps every full name distinct, so the sorted table has no
  // duplicate keys.
  for (const auto& module : kCoreDefaultSet)
    for (auto command : module.commands)
      grant.allowed.push_back({full_name(module.name, command), {local_grant({"overlay", "toolbar"})}});
  // start_dragging is not in kWindow, so only the toolbar gets it and the overlay can never start
  // a drag.
  grant.allowed.push_back({std::string(kStartDraggingCommand), {local_grant({"toolbar"})}});

  // The shell looks entries up by binary search.
  std::sort(grant.allowed.begin(), grant.allowed.end(),
            [](const shell::CommandGrants& a, const shell::CommandGrants& b) { return a.full_name < b.full_name; });
  // Clearing these makes the result independent of whatever a default-constructed PermissionGrant
  // holds.
  grant.denied.clear();
  grant.scope_values.clear();
  grant.global_scope_values.clear();
  grant.check_own_commands = false;
  return grant;
}

}  // namespace vellorin
