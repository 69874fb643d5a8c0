#pragma once
// What the environment says of the desktop the program runs in, for the shell's and start-up's
// rules that depend on it.

#include <cstddef>
#include <string_view>

namespace vellorin::shell {

// GNOME's desktop: a desktop list such as XDG_CURRENT_DESKTOP names it among its colon-separated
// names, in any case ("GNOME", "ubuntu:GNOME"). None or an empty list is none.
inline bool gnome_desktop(const char* desktops) {
  if (desktops == nullptr) return false;
  std::string_view rest(desktops);
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string_view name = rest.substr(0, colon);
    bool same = name.size() == 5;
    for (std::size_t i = 0; same && i < 5; ++i) same = (name[i] | 0x20) == "gnome"[i];
    if (same) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace vellorin::shell
