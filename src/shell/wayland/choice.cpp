/*
 * Decides once at start which window system the program uses. compositor_at connects to a Wayland
 * display, reads its globals in one registry round trip and disconnects; session_compositor keeps
 * that answer for WAYLAND_DISPLAY; window_system hands the environment, and a lazy question to
 * that kept answer, to choose_window_system.
 */
#include "shell/wayland/choice.hpp"

#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace vellorin::shell::wayland {
namespace {

// Runs for each global the compositor announces during the round trip; only two interface names
// set a flag, the rest are ignored.
void on_global(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
  auto* c = static_cast<Compositor*>(data);
  if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0) c->layers = true;
  // (sway offers some of KDE's protocols too, not its shell.)
  if (std::strcmp(interface, "org_kde_plasma_shell") == 0) c->kwin = true;
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry{on_global, on_global_remove};

}  // namespace

Compositor compositor_at(const char* display) {
  wl_display* d = wl_display_connect(display);
  if (d == nullptr) return {};
  Compositor found;
  wl_registry* registry = wl_display_get_registry(d);
  wl_registry_add_listener(registry, &kRegistry, &found);
  // The registry announces every global before it answers the sync, so one round trip sees them
  // all; a failed one discards partial findings and yields all false.
  const bool answered = wl_display_roundtrip(d) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(d);
  return answered ? found : Compositor{};
}

const Compositor& session_compositor() {
  static const Compositor found = compositor_at(std::getenv("WAYLAND_DISPLAY"));
  return found;
}

const Result<WindowSystem>& window_system() {
  static std::once_flag once;
  static std::optional<Result<WindowSystem>> chosen;
  // call_once lets concurrent first callers wait for a single choice. The lambda reaches the
  // compositor only when the environment leaves the choice open, so VELLORIN_WINDOW_SYSTEM=x11
  // never connects.
  std::call_once(once, [] {
    chosen = choose_window_system(std::getenv("VELLORIN_WINDOW_SYSTEM"), std::getenv("WAYLAND_DISPLAY"),
                                  std::getenv("GDK_BACKEND"), [] { return session_compositor().layers; });
  });
  return *chosen;
}

std::string wayland_notice(int layer_protocol) {
  std::string line =
      "vellorin: the overlay and the toolbar are on the Wayland compositor's overlay layer; the system-wide "
      "shortcuts work only while one of the program's windows has the keyboard, and the lens and screenshots "
      "do not open, since the program cannot read the screen's pixels here";
  // Version 4 is where take_keyboard switches to on-demand mode; below it the overlay holds the
  // keyboard exclusively.
  if (layer_protocol < 4) {
    line += "; this compositor cannot give the keyboard on demand, so in drawing mode the overlay keeps it until "
            "drawing is switched off";
  }
  return line + ".";
}

}  // namespace vellorin::shell::wayland
