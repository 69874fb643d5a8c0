/*
 * Checks the pure functions that turn the program's Menu into dbusmenu protocol data.
 * dbusmenu_shortcut reads page labels into modifier and key names, and dbusmenu_label escapes
 * underscores. dbusmenu_layout builds GVariant layout trees, while dbusmenu_item and DbusmenuIds
 * map numeric ids back to the string ids of the items. The helpers own, text and joined turn each
 * result into a string so it can be compared, with "none" standing for a null result.
 */
#include "shell/gtk/tray_dbusmenu.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace vellorin::shell::gtk {
namespace {

// Deleter that lets a unique_ptr drop its GVariant reference when it goes out of scope.
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Owned = std::unique_ptr<GVariant, VariantUnref>;
// g_variant_ref_sink takes over a floating reference, so the single unref in VariantUnref frees
// the value. A null result stays null, and text prints it as "none".
Owned own(GVariant* v) { return Owned(v != nullptr ? g_variant_ref_sink(v) : nullptr); }
std::string text(const Owned& v) {
  if (!v) return "none";
  // FALSE asks for no type annotations, but GLib still adds them where the value alone is
  // ambiguous. That is why empty child lists appear as "@av []" and empty property maps as "@a{sv}
  // {}".
  gchar* s = g_variant_print(v.get(), FALSE);
  std::string out = s;
  g_free(s);
  return out;
}
// Joins the keys with single spaces; "none" marks nullopt, so an empty vector (giving "") is told
// apart from no shortcut.
std::string joined(const std::optional<std::vector<std::string>>& keys) {
  if (!keys) return "none";
  std::string out;
  for (const auto& k : *keys) out += (out.empty() ? "" : " ") + k;
  return out;
}

// What the pages write as labels ("Ctrl+Shift+D", "Alt+Win+1", "Ctrl+PgDn") becomes the
// protocol's modifier names and key name; anything else gives no shortcut.
TEST(DbusmenuShortcut, ReadsTheLabelsThePagesWrite) {
  struct Case {
    const char* label;
    const char* keys;
  };
  // Spaces around parts and the case of modifiers are ignored, and a repeated modifier collapses
  // to one. Exactly one key must come last. Function keys run F1 to F24 without a leading zero,
  // and unknown words, two-letter keys, a second plus sign and a lone 0xff byte all give none.
  const Case cases[] = {
      {"Ctrl+Shift+D", "Control Shift d"},
      {"Ctrl+Shift+X", "Control Shift x"},
      {"Alt+Win+1", "Alt Super 1"},
      {" ctrl + shift + d ", "Control Shift d"},
      {"Ctrl+PgDn", "Control Page_Down"},
      {"Shift+\u2191", "Shift Up"},
      {"Ctrl+Space", "Control space"},
      {"Ctrl+Enter", "Control Return"},
      {"Alt+F24", "Alt F24"},
      {"Ctrl+Num5", "Control KP_5"},
      {"Ctrl+NumAdd", "Control KP_Add"},
      {"Ctrl+/", "Control slash"},
      {"Ctrl+,", "Control comma"},
      {"Ctrl+\u00d6", "Control odiaeresis"},
      {"Escape", "Escape"},
      {"Ctrl+Ctrl+D", "Control d"},
      {"Ctrl+MediaPlayPause", "Control XF86AudioPlay"},
      {"", "none"},
      {"Ctrl+Shift", "none"},
      {"Ctrl++", "none"},
      {"Ctrl+Shift+D+Alt", "none"},
      {"D+Ctrl", "none"},
      {"Strg+D", "none"},
      {"Ctrl+Leertaste", "none"},
      {"Ctrl+F25", "none"},
      {"Ctrl+F05", "none"},
      {"Ctrl+AB", "none"},
      {"Ctrl+\xff", "none"},
  };
  // Streaming the label names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(joined(dbusmenu_shortcut(c.label)), c.keys) << c.label;
}

TEST(DbusmenuLabel, DoublesUnderscoresSoNoMnemonicIsMade) {
  EXPECT_EQ(dbusmenu_label("Show/hide toolbar"), "Show/hide toolbar");
  // Every underscore is doubled, including leading and trailing ones; markup and entities are left
  // untouched.
  EXPECT_EQ(dbusmenu_label("_a__b_"), "__a____b__");
  EXPECT_EQ(dbusmenu_label("<b>&amp;</b>"), "<b>&amp;</b>");
}

// One readable accelerator ("Ctrl+Shift+D"), one missing and one unreadable ("Strg+X"), plus a
// separator, so each layout branch is exercised.
Menu sample() {
  Menu m;
  m.items.push_back({MenuItem::Kind::Item, "toggle", "Toggle _drawing", "Ctrl+Shift+D"});
  m.items.push_back({MenuItem::Kind::Item, "toolbar", "Show/hide toolbar", std::nullopt});
  m.items.push_back({MenuItem::Kind::Item, "clear", "Clear", "Strg+X"});
  m.items.push_back({MenuItem::Kind::Separator, "", "", std::nullopt});
  m.items.push_back({MenuItem::Kind::Item, "quit", "Quit", std::nullopt});
  return m;
}

TEST(DbusmenuLayout, ListsTheItemsInOrderUnderTheRoot) {
  // Arguments are the menu, the first item id (1), the parent (root), depth -1 for all levels, and
  // an empty property list for all properties. Items are numbered first id plus index, 1 to 5.
  // "Clear" carries no shortcut because "Strg+X" does not parse, and the separator has only its
  // type.
  auto layout = own(dbusmenu_layout(sample(), 1, kDbusmenuRoot, -1, {}));
  EXPECT_EQ(text(layout),
            "(0, {'children-display': <'submenu'>}, ["
            "<(1, {'label': <'Toggle __drawing'>, 'enabled': <true>, 'visible': <true>, "
            "'shortcut': <[['Control', 'Shift', 'd']]>}, @av [])>, "
            "<(2, {'label': <'Show/hide toolbar'>, 'enabled': <true>, 'visible': <true>}, @av [])>, "
            "<(3, {'label': <'Clear'>, 'enabled': <true>, 'visible': <true>}, @av [])>, "
            "<(4, {'type': <'separator'>}, @av [])>, "
            "<(5, {'label': <'Quit'>, 'enabled': <true>, 'visible': <true>}, @av [])>])");
}

TEST(DbusmenuLayout, HonoursDepthPropertyNamesAndUnknownIds) {
  // Depth 0 gives the root without children, and a property list keeps only the named properties.
  // Id 6, one past the five items, and id -1 give null.
  EXPECT_EQ(text(own(dbusmenu_layout(sample(), 1, kDbusmenuRoot, 0, {}))), "(0, {'children-display': <'submenu'>}, [])");
  EXPECT_EQ(text(own(dbusmenu_layout(sample(), 1, 1, -1, {"label"}))), "(1, {'label': <'Toggle __drawing'>}, [])");
  EXPECT_EQ(text(own(dbusmenu_layout(sample(), 1, 6, -1, {}))), "none");
  EXPECT_EQ(text(own(dbusmenu_layout(sample(), 1, -1, -1, {}))), "none");
  // Only real items resolve: the separator (4), the root (0) and an id past the end give nullptr.
  EXPECT_EQ(dbusmenu_item(sample(), 1, 5)->id, "quit");
  EXPECT_EQ(dbusmenu_item(sample(), 1, 4), nullptr);  // the separator
  EXPECT_EQ(dbusmenu_item(sample(), 1, 0), nullptr);
  EXPECT_EQ(dbusmenu_item(sample(), 1, 6), nullptr);
}

// A host that keeps what it knows of an id (xfce4-panel keeps an item's shortcut text) must see
// a changed menu under new ids: each menu gets ids of its own, and the layout carries them.
TEST(DbusmenuIds, EveryMenuComesUnderNewIdsAndEarlierIdsStillNameTheirItems) {
  DbusmenuIds ids;
  const Menu first = sample();
  // A fresh DbusmenuIds numbers its first menu from 1, so item_id(first, 1) is the toggle item.
  EXPECT_EQ(ids.first(), 1);
  EXPECT_EQ(*ids.item_id(first, 1), "toggle");
  EXPECT_EQ(*ids.item_id(first, 5), "quit");

  Menu second = sample();
  second.items[0].accelerator = "Alt+F9";
  // renumber advances first() by the size of the menu passed, here 1 + 5 = 6, and keeps that menu
  // so its old ids still resolve.
  ids.renumber(first);
  EXPECT_EQ(ids.first(), 6);
  // With the filter {"shortcut", "type"}, the root and the plain items get empty maps. Only the
  // changed accelerator (Alt+F9 on id 6) and the separator (id 9) carry a property.
  EXPECT_EQ(text(own(dbusmenu_layout(second, ids.first(), kDbusmenuRoot, -1, {"shortcut", "type"}))),
            "(0, {}, [<(6, {'shortcut': <[['Alt', 'F9']]>}, @av [])>, <(7, @a{sv} {}, @av [])>, "
            "<(8, @a{sv} {}, @av [])>, <(9, {'type': <'separator'>}, @av [])>, <(10, @a{sv} {}, @av [])>])");
  EXPECT_EQ(text(own(dbusmenu_layout(second, ids.first(), 1, -1, {}))), "none");  // the old id is no entry now
  EXPECT_EQ(dbusmenu_item(second, ids.first(), 8)->id, "clear");

  // A click from the menu drawn before the change names its item by the old id.
  EXPECT_EQ(*ids.item_id(second, 7), "toolbar");
  // Old id 2 resolves through the kept first menu, and new id 7 through the current one; both name
  // "toolbar".
  EXPECT_EQ(*ids.item_id(second, 2), "toolbar");
  EXPECT_EQ(*ids.item_id(second, 5), "quit");
  // Separators under either numbering, the root, one past the end (11) and negative ids have no
  // item.
  EXPECT_EQ(ids.item_id(second, 4), nullptr);  // a separator, then and now
  EXPECT_EQ(ids.item_id(second, 9), nullptr);
  EXPECT_EQ(ids.item_id(second, kDbusmenuRoot), nullptr);
  EXPECT_EQ(ids.item_id(second, 11), nullptr);
  EXPECT_EQ(ids.item_id(second, -3), nullptr);

  // An empty menu still moves the ids on; the earliest menus are forgotten in time.
  ids.renumber(second);
  ids.renumber(Menu{});
  // After 6 + 5 = 11, the empty menu still advances by one, to 12.
  EXPECT_EQ(ids.first(), 12);
  EXPECT_EQ(ids.item_id(Menu{}, 12), nullptr);
  // After kKept further menus, the first menu's ids (like 2) no longer resolve. The latest sample
  // started at first() - 5, so its second item sits at first() - 5 + 1.
  for (std::size_t i = 0; i < DbusmenuIds::kKept; ++i) ids.renumber(sample());
  EXPECT_EQ(ids.item_id(sample(), 2), nullptr);
  EXPECT_EQ(*ids.item_id(sample(), ids.first() - 5 + 1), "toolbar");
}

}  // namespace
}  // namespace vellorin::shell::gtk
