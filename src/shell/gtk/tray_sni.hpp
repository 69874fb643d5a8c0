#pragma once
// The tray icon as a StatusNotifierItem on the session bus, its menu served as a D-Bus menu
// that the tray host draws: the primary activation (a left click) reaches the icon's event
// handler, the host opens the menu itself (a right click).

#include <gio/gio.h>

#include <memory>

#include "shell/shell.hpp"

namespace vellorin::shell::gtk {

inline constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// True when a StatusNotifierWatcher is on the bus.
bool watcher_present(GDBusConnection* bus);

// Serves the item and registers it with the watcher. An error (and `config` untouched)
// when the item cannot be served or the watcher refuses it.
Result<std::unique_ptr<TrayIcon>> create_sni_tray(App& app, TrayIconConfig& config, GDBusConnection* bus);

}  // namespace vellorin::shell::gtk
