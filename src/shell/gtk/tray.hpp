#pragma once
// The tray icon of the gtk backend.

#include <memory>

#include "shell/shell.hpp"

namespace vellorin::shell::gtk {

// Creates the tray icon with its menu and handlers, on the main thread. Fails only when the
// icon object itself cannot be made; a desktop without a tray host is not a failure (the
// icon then simply is not seen).
Result<std::unique_ptr<TrayIcon>> create_tray_icon(App& app, TrayIconConfig config);

}  // namespace vellorin::shell::gtk
