#pragma once
// The tray menu as a D-Bus menu (com.canonical.dbusmenu), which the tray host draws: the
// item properties and the layout tree. No display is needed.

#include <glib.h>

#include <deque>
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

// Item ids: 0 is the root; item i of a menu whose first id is `first` has the id first + i.
inline constexpr gint32 kDbusmenuRoot = 0;

// The properties of one entry (`id` from the ids above), filtered by `names` unless empty;
// a floating a{sv}. None for an unknown id.
GVariant* dbusmenu_properties(const Menu& menu, gint32 first, gint32 id, const std::vector<std::string>& names);

// The layout (ia{sv}av) of `parent` and its children down to `depth` levels (-1: all); a
// floating value, or nullptr for an unknown id.
GVariant* dbusmenu_layout(const Menu& menu, gint32 first, gint32 parent, gint32 depth,
                          const std::vector<std::string>& names);

// The menu item that an id names, or nullptr (the root and separators included).
const MenuItem* dbusmenu_item(const Menu& menu, gint32 first, gint32 id);

// The ids under which a host knows the items. Every new menu gets ids of its own: a host may
// keep what it learnt of an id for as long as it sees that id (xfce4-panel keeps an item's
// shortcut text), so a changed item must come under a new id to be drawn anew. The items of
// the last kKept menus before it stay known by their old ids, so that a choice made in a menu
// the host drew before the change still acts.
class DbusmenuIds {
 public:
  static constexpr std::size_t kKept = 16;

  // The id of the current menu's first item.
  gint32 first() const { return first_; }
  // `old` (the menu shown until now) is replaced: the next menu's items get new ids.
  void renumber(const Menu& old);
  // The item (MenuItem::id) that `id` names in `current` or, failing that, in one of the
  // kept menus; nullptr for the root, a separator or an id that names nothing.
  const std::string* item_id(const Menu& current, gint32 id) const;

 private:
  struct Earlier {
    gint32 first;
    std::vector<std::string> ids;  // empty for a separator
  };
  gint32 first_ = 1;
  std::deque<Earlier> earlier_;
};

}  // namespace vellorin::shell::gtk
