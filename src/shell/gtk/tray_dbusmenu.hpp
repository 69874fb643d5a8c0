#pragma once
// The tray menu as a D-Bus menu (com.canonical.dbusmenu), which the tray host draws: the
// item properties and the layout tree. No display is needed.

#include <glib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"

namespace vellorin::shell::gtk {

// A label for the menu protocol, in which "_" marks a mnemonic: every "_" is doubled so the
// text shows as it is.
std::string dbusmenu_label(std::string_view text);

// The protocol's shortcut of an accelerator text written as modifier words and one key
// joined by "+" ("Ctrl+Shift+D" gives Control, Shift, d): none when the text cannot be read.
std::optional<std::vector<std::string>> dbusmenu_shortcut(std::string_view accelerator);

// Item ids: 0 is the root, item i of the menu has the id i + 1.
inline constexpr gint32 kDbusmenuRoot = 0;

// The properties of one entry (`id` from the ids above), filtered by `names` unless empty;
// a floating a{sv}. None for an unknown id.
GVariant* dbusmenu_properties(const Menu& menu, gint32 id, const std::vector<std::string>& names);

// The layout (ia{sv}av) of `parent` and its children down to `depth` levels (-1: all); a
// floating value, or nullptr for an unknown id.
GVariant* dbusmenu_layout(const Menu& menu, gint32 parent, gint32 depth, const std::vector<std::string>& names);

// The menu item that an id names, or nullptr (the root and separators included).
const MenuItem* dbusmenu_item(const Menu& menu, gint32 id);

}  // namespace vellorin::shell::gtk
