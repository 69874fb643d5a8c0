#pragma once
// The accelerator text of a system-wide binding, as the host reads it: modifier words and
// one physical key, joined by "+", such as "ctrl+shift+KeyD".
//
// Each part is trimmed of surrounding white space and compared without regard to case. The
// modifier words ctrl, alt, shift and meta (the logo key) come first, in any number and
// order; exactly one key follows, last, named by its KeyboardEvent.code. An empty part, a
// text without a key, a part after the key or a word that is neither gives no shortcut.

#include <optional>
#include <span>
#include <string_view>

#include "shell/shell.hpp"

namespace vellorin {

// The shortcut the text names, its key in the canonical spelling of KeyboardEvent.code
// ("keyd" gives "KeyD"); none when the text cannot be read.
std::optional<shell::Shortcut> parse_accelerator(std::string_view text);

// True when Ctrl, Alt or the logo key is held (Shift does not count): only such a shortcut
// may be registered for the whole desktop.
inline bool has_primary_modifier(const shell::Shortcut& shortcut) {
  return shortcut.mods.ctrl || shortcut.mods.alt || shortcut.mods.meta;
}

// Every key code the host accepts, in canonical spelling.
std::span<const std::string_view> known_key_codes();

}  // namespace vellorin
