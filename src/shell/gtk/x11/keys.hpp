#pragma once
// Physical keys on X11: the XKB key name (the name of the key's position, the same on every
// layout) of each KeyboardEvent.code that system-wide shortcuts may use.

#include <optional>
#include <string_view>

namespace vellorin::shell::gtk {

// The XKB key name ("AC03" for "KeyD"), or none for a code without one.
std::optional<std::string_view> xkb_key_name(std::string_view code);

}  // namespace vellorin::shell::gtk
