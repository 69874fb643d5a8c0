#include "overlay/session.hpp"

#include <cstdlib>
#include <string>

namespace vellorin {

bool wayland_session(const char* session_type, const char* wayland_display) {
  if (session_type != nullptr && std::string_view(session_type) == "wayland") return true;
  return wayland_display != nullptr && *wayland_display != '\0';
}

bool wayland_session() { return wayland_session(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY")); }

const std::string_view wayland_notice =
    "vellorin: this is a Wayland session, where the program runs through XWayland: clicks cannot pass through the "
    "overlay to native Wayland windows, so the overlay and its drawings show only in drawing mode; the system-wide "
    "shortcuts do not fire while a native Wayland window has the keyboard; and the lens and screenshots show native "
    "Wayland windows black.";

shell::Status map_overlay_for_session(shell::Window& overlay, bool click_through) {
  if (!wayland_session()) return {};
  return overlay_mapped(click_through, true) ? overlay.show() : overlay.hide();
}

}  // namespace vellorin
