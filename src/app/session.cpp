/*
 * Works out the session's capabilities from the environment. If the shell chose Wayland layer
 * surfaces, the layered set is used. A Wayland session run through XWayland gets a reduced set and
 * a notice (GNOME has its own notice). Any other session keeps the defaults.
 */
#include "app/session.hpp"

#include <cstdlib>

#include "shell/desktop.hpp"
#include "shell/wayland/choice.hpp"

namespace vellorin {

bool wayland_session(const char* session_type, const char* wayland_display) {
  if (session_type != nullptr && std::string_view(session_type) == "wayland") return true;
  // An empty WAYLAND_DISPLAY counts as unset. A null or other XDG_SESSION_TYPE falls through to
  // this check.
  return wayland_display != nullptr && *wayland_display != '\0';
}

const std::string_view wayland_notice =
    "vellorin: this is a Wayland session, where the program runs through XWayland: clicks cannot pass through the "
    "overlay to native Wayland windows, so the overlay and its drawings show only in drawing mode; the system-wide "
    "shortcuts do not fire while a native Wayland window has the keyboard; and the lens and screenshots show native "
    "Wayland windows black.";

const std::string_view gnome_wayland_notice =
    "vellorin: this is a Wayland session, where the program runs through XWayland: the system-wide shortcuts do not "
    "fire while a native Wayland window has the keyboard; and the lens and screenshots show native Wayland windows "
    "black.";

platform::Capabilities session_capabilities(bool wayland, bool gnome) {
  // Not Wayland: default capabilities with an empty limits_notice, so start-up writes no notice
  // line.
  if (!wayland) return {};
  platform::Capabilities through_xwayland;
  through_xwayland.input_shapes = false;
  // Only GNOME's compositor takes an X window's input shape when the window is mapped, so only
  // there can the click-through overlay be mapped.
  through_xwayland.input_shapes_at_map = gnome;
  through_xwayland.system_wide_shortcuts = false;
  through_xwayland.window_captures = false;
  through_xwayland.layer_surfaces = false;
  through_xwayland.session_composites = true;
  through_xwayland.limits_notice = gnome ? gnome_wayland_notice : wayland_notice;
  return through_xwayland;
}

platform::Capabilities layered_capabilities() {
  platform::Capabilities layered;
  layered.input_shapes = true;
  layered.system_wide_shortcuts = false;
  layered.window_captures = false;
  layered.layer_surfaces = true;
  layered.session_composites = true;
  return layered;
}

platform::Capabilities session_capabilities_from_environment() {
  const auto& system = shell::wayland::window_system();
  // This check comes first. When the shell chose Wayland, the XWayland set and its notice are
  // never used, whatever the environment variables say.
  if (system && *system == shell::wayland::WindowSystem::Wayland) return layered_capabilities();
  return session_capabilities(wayland_session(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY")),
                              shell::gnome_desktop(std::getenv("XDG_CURRENT_DESKTOP")));
}

}  // namespace vellorin
