#pragma once
// Which window system the program's windows live on, chosen once at start.
//
// Wayland, natively, where the session's compositor offers layer surfaces
// (zwlr_layer_shell_v1): the overlay and the toolbar go on its overlay layer, above every
// normal and full-screen window, and an empty input region lets the clicks through. Everywhere
// else X11, in a Wayland session through XWayland. GDK_BACKEND set to backends without Wayland
// asks for X11; VELLORIN_WINDOW_SYSTEM=x11|wayland overrides both.

#include <string>

#include "shell/shell.hpp"

namespace vellorin::shell::wayland {

enum class WindowSystem { X11, Wayland };

// The choice from what the environment says: `requested` is VELLORIN_WINDOW_SYSTEM (null when
// unset), `wayland_display` WAYLAND_DISPLAY, `gdk_backend` GDK_BACKEND; `offers_layers` says
// whether that compositor offers layer surfaces and is asked only when it matters. An error for a
// request that cannot be met (an unknown name, Wayland without a compositor that offers layer
// surfaces).
template <class OffersLayers>
Result<WindowSystem> choose_window_system(const char* requested, const char* wayland_display, const char* gdk_backend,
                                          OffersLayers offers_layers) {
  const std::string asked = requested != nullptr ? requested : "";
  const std::string backends = gdk_backend != nullptr ? gdk_backend : "";
  const bool has_display = wayland_display != nullptr && *wayland_display != '\0';
  if (asked == "x11") return WindowSystem::X11;
  if (asked == "wayland") {
    if (!has_display) return fail("VELLORIN_WINDOW_SYSTEM=wayland, but WAYLAND_DISPLAY is not set");
    if (!offers_layers()) {
      return fail("VELLORIN_WINDOW_SYSTEM=wayland, but the Wayland compositor offers no layer surfaces "
                  "(zwlr_layer_shell_v1)");
    }
    return WindowSystem::Wayland;
  }
  if (!asked.empty()) return fail("VELLORIN_WINDOW_SYSTEM must be x11 or wayland, not \"" + asked + "\"");
  if (!backends.empty() && backends.find("wayland") == std::string::npos && backends.find('*') == std::string::npos)
    return WindowSystem::X11;
  if (has_display && offers_layers()) return WindowSystem::Wayland;
  return WindowSystem::X11;
}

// What the Wayland compositor at `display` (a WAYLAND_DISPLAY value) offers, from its globals:
// layer surfaces; and whether it is KWin, which sends the pointer's positions during a press
// relative to where a surface is now (sway: to where it was at the press; margin_drag.hpp).
struct Compositor {
  bool layers = false;
  bool kwin = false;
};
Compositor compositor_at(const char* display);
inline bool compositor_offers_layers(const char* display) { return compositor_at(display).layers; }

// The compositor of this process's WAYLAND_DISPLAY, asked once. Any thread.
const Compositor& session_compositor();

// The choice for this process, made at the first call from its environment (and, where that
// matters, one question to the compositor); the same answer afterwards. Any thread.
const Result<WindowSystem>& window_system();

// The line written to standard error at start on the Wayland window system: what it does not
// give. `layer_protocol` is the compositor's version of the layer-surface protocol.
std::string wayland_notice(int layer_protocol);

}  // namespace vellorin::shell::wayland
