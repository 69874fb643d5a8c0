#include "app/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/compositing.hpp"
#include "app/monitors.hpp"
#include "app/window_events.hpp"
#include "overlay/session.hpp"
#include "shortcuts/registry.hpp"
#include "shortcuts/tray_menu.hpp"
#include "toolbar/toolbar.hpp"
#include "update/update.hpp"

namespace vellorin {
namespace {

// Ends the process at once: the definitions the program is built from are broken.
[[noreturn]] void stop(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::fflush(nullptr);
  std::_Exit(101);
}

shell::TrayIconConfig tray_config(const shell::App& app, shell::Menu menu) {
  shell::TrayIconConfig config;
  config.id = std::string(tray_icon_id);
  config.tooltip = "Vellorin";
  if (const auto& icon = app.context().default_window_icon) {
    config.icon_rgba.emplace(icon->rgba.begin(), icon->rgba.end());
    config.icon_width = icon->width;
    config.icon_height = icon->height;
  }
  config.menu = std::move(menu);
  config.menu_on_left_click = false;
  config.on_menu_event = on_tray_menu_event;
  config.on_icon_event = on_tray_icon_event;
  return config;
}

}  // namespace

std::vector<GlobalBinding> default_global_bindings() {
  const std::string mods = "ctrl+shift";
  const std::string shown = "Ctrl+Shift";
  return {
      GlobalBinding{std::string(toggle_draw_action), mods + "+KeyD", shown + "+D"},
      GlobalBinding{std::string(clear_all_action), mods + "+KeyX", shown + "+X"},
  };
}

shell::Status start_app(shell::App& app, const platform::Capabilities& session) {
  shell::Window* overlay = app.get_window("overlay");
  if (overlay == nullptr) stop("overlay window");

  // The tray icon exists only after a complete first run: the rest is done once.
  if (app.tray_by_id(tray_icon_id) == nullptr) {
    if (!session.limits_notice.empty())
      std::fprintf(stderr, "%.*s\n", int(session.limits_notice.size()), session.limits_notice.data());
    auto monitor = overlay_monitor(app);
    if (!monitor) return shell::fail(std::move(monitor.error()));
    if (*monitor) {
      if (auto s = fit_overlay(*overlay, **monitor); !s) return s;
      place_toolbar_on(app, **monitor);
    }

    overlay->on_window_event(
        [&app](shell::Window& window, shell::WindowEvent& event) { on_overlay_window_event(app, window, event); });
    if (shell::Window* toolbar = app.get_window("toolbar")) {
      toolbar->on_window_event(on_toolbar_window_event);
      // Its window is larger than what it shows (margins, and the room a toast or a panel
      // takes): the rest lets the mouse through.
      (void)toolbar->set_input_where_opaque(true);
    }
    follow_compositing(app, session);
    follow_monitors(app);

    (void)register_shortcuts(app, default_global_bindings());  // a refused default is left out

    auto menu = build_tray_menu(app);
    if (!menu) return shell::fail(std::move(menu.error()));
    auto icon = app.create_tray(tray_config(app, std::move(*menu)));
    if (!icon) return shell::fail(std::move(icon.error()));
  }

  (void)overlay->set_ignore_cursor_events(true);
  if (overlay_mapped(true, session)) {
    if (auto s = show_overlay_if_composited(app, *overlay); !s) return s;
  }
  raise_toolbar_now(app);
  return {};
}

shell::Status setup_app(shell::App& app, const platform::Platform& platform) {
  if (auto started = start_app(app, platform.capabilities); !started) return started;
  // Work that runs for the life of the program starts here, once start-up succeeded.
  return start_update_thread(app, platform.http);
}

}  // namespace vellorin
