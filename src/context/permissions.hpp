#pragma once
// Which of the shell's own commands ("plugin:<module>|<command>") each page may call.
// Both pages get the shell's core default set: every command of the event, image, menu,
// tray, path and resources modules, and of the window, webview and app modules the
// queries, the drag region's maximise toggle, the developer-tools toggle and the
// application-level listeners. The toolbar alone may also start a window drag (its grip).
// No page may change a window through the shell, nor use the dialog or the system-wide
// shortcut service. The program's own commands are not in the grant and are never looked up.

#include <string_view>

#include "shell/context.hpp"

namespace vellorin {

// The command the toolbar's grip sends to start a pointer drag of its window.
inline constexpr std::string_view kStartDraggingCommand = "plugin:window|start_dragging";

// The grant, from constants: the allowed table sorted by full name, one local grant per
// entry (overlay and toolbar; toolbar alone for the drag); nothing denied, no scopes, the
// own-command check off.
shell::PermissionGrant build_permission_grant();

}  // namespace vellorin
