#include "shell/gtk/tray.hpp"

namespace vellorin::shell::gtk {

// Placeholder until the tray is built: no icon can be made.
Result<std::unique_ptr<TrayIcon>> create_tray_icon(App&, TrayIconConfig) { return fail("tray icons are not available"); }

}  // namespace vellorin::shell::gtk
