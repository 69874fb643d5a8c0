/*
 * Turns the program's Menu into the com.canonical.dbusmenu data that a tray host reads. This
 * covers GVariant properties and layouts for ids, labels with mnemonics escaped, and shortcuts
 * parsed from accelerator text. The menu is flat: kDbusmenuRoot is the root, and item i has the id
 * first + i. index_of maps an id back to its index for every lookup. DbusmenuIds moves first along
 * each time the menu is replaced and keeps the id ranges of recent menus, so a click on an entry
 * of an older layout can still be matched to an item id.
 */
#include "shell/gtk/tray_dbusmenu.hpp"

#include <gdk/gdk.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace vellorin::shell::gtk {
namespace {

// Lowers ASCII letters only; every other byte, UTF-8 ones included, stays as it is.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Compares case-insensitively over ASCII, so "ctrl" matches "Ctrl".
bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view space = " \t\n\r\f\v";
  // Empty or all-whitespace input gives an empty view; "  Ctrl " gives "Ctrl".
  auto first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

std::optional<std::string_view> modifier_name(std::string_view word) {
  using P = std::pair<std::string_view, std::string_view>;
  // Several spellings share one protocol name, so Ctrl and Control both give Control, and Win,
  // Meta and Super all give Super.
  static constexpr std::array words = {P{"Ctrl", "Control"}, P{"Control", "Control"}, P{"Alt", "Alt"},
                                       P{"Shift", "Shift"},  P{"Win", "Super"},       P{"Meta", "Super"},
                                       P{"Super", "Super"}};
  for (const auto& [w, name] : words)
    if (same_word(word, w)) return name;
  return std::nullopt;
}

// Key words the pages write for keys that have no single character, and the key codes
// themselves, which stand for their key where no other label is known.
std::optional<std::string> named_key(std::string_view word) {
  using P = std::pair<std::string_view, std::string_view>;
  static constexpr std::array words = {
      P{"Space", "space"},          P{"Enter", "Return"},
      P{"Tab", "Tab"},              P{"Escape", "Escape"},
      P{"Esc", "Escape"},           P{"Backspace", "BackSpace"},
      P{"Delete", "Delete"},        P{"Del", "Delete"},
      P{"Insert", "Insert"},        P{"Home", "Home"},
      P{"End", "End"},              P{"PgUp", "Page_Up"},
      P{"PageUp", "Page_Up"},       P{"PgDn", "Page_Down"},
      P{"PageDown", "Page_Down"},   P{"\u2191", "Up"},
      P{"\u2193", "Down"},          P{"\u2190", "Left"},
      P{"\u2192", "Right"},         P{"ArrowUp", "Up"},
      P{"ArrowDown", "Down"},       P{"ArrowLeft", "Left"},
      P{"ArrowRight", "Right"},     P{"NumAdd", "KP_Add"},
      P{"NumSubtract", "KP_Subtract"}, P{"NumMultiply", "KP_Multiply"},
      P{"NumDivide", "KP_Divide"},  P{"NumDecimal", "KP_Decimal"},
      P{"NumEnter", "KP_Enter"},    P{"NumEqual", "KP_Equal"},
      P{"MediaPlayPause", "XF86AudioPlay"}, P{"MediaStop", "XF86AudioStop"},
      P{"MediaTrackNext", "XF86AudioNext"}, P{"MediaTrackPrevious", "XF86AudioPrev"},
      P{"AudioVolumeUp", "XF86AudioRaiseVolume"}, P{"AudioVolumeDown", "XF86AudioLowerVolume"},
      P{"AudioVolumeMute", "XF86AudioMute"},
  };
  // Table words are tried first, matched without regard to case.
  for (const auto& [w, name] : words)
    if (same_word(word, w)) return std::string(name);
  // F1 ... F24 and Num0 ... Num9.
  auto number_after = [&](std::string_view prefix, int lo, int hi) -> std::optional<int> {
    // Accepts the prefix in any case followed by one or two characters, all of them digits,
    // without a leading zero: "f12" gives 12, while "F05", "F1x" and "F123" give none.
    if (word.size() <= prefix.size() || word.size() > prefix.size() + 2 || !same_word(word.substr(0, prefix.size()), prefix))
      return std::nullopt;
    int n = 0;
    for (char c : word.substr(prefix.size())) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (word[prefix.size()] == '0' && word.size() > prefix.size() + 1) return std::nullopt;
    // Numbers out of range name no key: "F0", "F25" and "Num10" fall through.
    return n >= lo && n <= hi ? std::optional<int>(n) : std::nullopt;
  };
  // Appended rather than "F" + ...: GCC 12 warns falsely (restrict) on literal + temporary.
  if (auto n = number_after("F", 1, 24)) return std::string("F").append(std::to_string(*n));
  if (auto n = number_after("Num", 0, 9)) return std::string("KP_").append(std::to_string(*n));
  return std::nullopt;
}

// The key a one-character label names, by its character.
std::optional<std::string> character_key(std::string_view word) {
  const gchar* end = nullptr;
  // The word must be valid UTF-8 and exactly one character long, so "ab" or a broken byte sequence
  // gives none.
  if (!g_utf8_validate(word.data(), static_cast<gssize>(word.size()), &end)) return std::nullopt;
  if (g_utf8_strlen(word.data(), static_cast<gssize>(word.size())) != 1) return std::nullopt;
  gunichar ch = g_utf8_get_char(word.data());
  // Spaces and control characters are refused.
  if (!g_unichar_isgraph(ch)) return std::nullopt;
  // The keyval is lowered so that "D" and "d" both name the key "d".
  guint keyval = gdk_keyval_to_lower(gdk_unicode_to_keyval(ch));
  const gchar* name = gdk_keyval_name(keyval);
  if (name == nullptr) return std::nullopt;
  return std::string(name);
}

GVariant* string_array(const std::vector<std::string>& items) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
  // Builds a floating "as" value holding copies of the strings.
  for (const auto& s : items) g_variant_builder_add(&b, "s", s.c_str());
  return g_variant_builder_end(&b);
}

bool wanted(const std::vector<std::string>& names, std::string_view name) {
  // An empty list of names means every property is wanted.
  return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::string dbusmenu_label(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Each character is copied, and each underscore twice: "Save_as" becomes "Save__as".
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

std::optional<std::vector<std::string>> dbusmenu_shortcut(std::string_view accelerator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Splits at every "+" and trims each part. Text without "+" gives one part, and empty text gives
  // one empty part.
  for (;;) {
    std::size_t plus = accelerator.find('+', start);
    parts.push_back(trim(accelerator.substr(start, plus == std::string_view::npos ? accelerator.npos : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  std::vector<std::string> out;
  // Every part but the last must be a modifier word, and repeats are kept once, so
  // "Ctrl+Control+X" gives Control, x.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto mod = modifier_name(parts[i]);
    if (!mod) return std::nullopt;
    if (std::find(out.begin(), out.end(), *mod) == out.end()) out.emplace_back(*mod);
  }
  std::string_view key = parts.back();
  // No shortcut comes from an empty last part ("Ctrl+" or "") or from a last part that is itself a
  // modifier ("Ctrl+Shift").
  if (key.empty() || modifier_name(key)) return std::nullopt;
  // Named keys are tried before single characters, and the key goes last: "Ctrl+Shift+D" gives
  // Control, Shift, d.
  auto name = named_key(key);
  if (!name) name = character_key(key);
  if (!name) return std::nullopt;
  out.push_back(std::move(*name));
  return out;
}

namespace {

// The index of the entry that `id` names in a menu of `count` entries starting at `first`.
std::optional<std::size_t> index_of(std::size_t count, gint32 first, gint32 id) {
  // Ids below first name no entry, and that includes the root 0 whenever first is at least 1.
  if (id < first) return std::nullopt;
  // The difference is taken in 64 bits so that no gint32 arithmetic overflows; first 5 and id 7
  // give index 2.
  auto index = static_cast<std::size_t>(static_cast<std::int64_t>(id) - first);
  if (index >= count) return std::nullopt;
  return index;
}

}  // namespace

const MenuItem* dbusmenu_item(const Menu& menu, gint32 first, gint32 id) {
  auto index = index_of(menu.items.size(), first, id);
  if (!index) return nullptr;
  const MenuItem& item = menu.items[*index];
  // Separators have ids but are not items, so they give nullptr.
  return item.kind == MenuItem::Kind::Item ? &item : nullptr;
}

GVariant* dbusmenu_properties(const Menu& menu, gint32 first, gint32 id, const std::vector<std::string>& names) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  if (id == kDbusmenuRoot) {
    // The root carries only children-display, which tells the host that it has a submenu.
    if (wanted(names, "children-display")) g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&b);
  }
  auto index = index_of(menu.items.size(), first, id);
  if (!index) {
    // The builder is cleared so that the partly built value is freed when there is nothing to
    // return.
    g_variant_builder_clear(&b);
    return nullptr;
  }
  const MenuItem& item = menu.items[*index];
  if (item.kind == MenuItem::Kind::Separator) {
    // A separator reports only its type.
    if (wanted(names, "type")) g_variant_builder_add(&b, "{sv}", "type", g_variant_new_string("separator"));
    return g_variant_builder_end(&b);
  }
  if (wanted(names, "label"))
    g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(dbusmenu_label(item.text).c_str()));
  // Every item is enabled and visible, since the Menu carries no such state.
  if (wanted(names, "enabled")) g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(TRUE));
  if (wanted(names, "visible")) g_variant_builder_add(&b, "{sv}", "visible", g_variant_new_boolean(TRUE));
  if (item.accelerator && wanted(names, "shortcut")) {
    // A shortcut is sent only when the accelerator text parses; otherwise the property is left
    // out, and the label is still sent.
    if (auto keys = dbusmenu_shortcut(*item.accelerator)) {
      GVariantBuilder s;
      // The property is an array of key combinations; exactly one combination is sent, as an inner
      // array of key names.
      g_variant_builder_init(&s, G_VARIANT_TYPE("aas"));
      g_variant_builder_add_value(&s, string_array(*keys));
      g_variant_builder_add(&b, "{sv}", "shortcut", g_variant_builder_end(&s));
    }
  }
  return g_variant_builder_end(&b);
}

GVariant* dbusmenu_layout(const Menu& menu, gint32 first, gint32 parent, gint32 depth,
                          const std::vector<std::string>& names) {
  GVariant* props = dbusmenu_properties(menu, first, parent, names);
  // Unknown parent ids end here with nullptr; the floating properties value is taken by
  // g_variant_new below.
  if (props == nullptr) return nullptr;
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // Only the root has children, so an item's layout always has an empty child list, and depth 0
  // gives the root alone.
  if (parent == kDbusmenuRoot && depth != 0) {
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
      gint32 id = static_cast<gint32>(first + static_cast<gint32>(i));
      // Child ids are always in range, so the recursion never returns nullptr here; depth -1 stays
      // -1, and any other depth counts down.
      GVariant* child = dbusmenu_layout(menu, first, id, depth < 0 ? -1 : depth - 1, names);
      g_variant_builder_add(&children, "v", child);
    }
  }
  return g_variant_new("(i@a{sv}@av)", parent, props, g_variant_builder_end(&children));
}

void DbusmenuIds::renumber(const Menu& old) {
  Earlier kept{first_, {}};
  // The old menu's ids are recorded by position, with an empty string where a separator stood, so
  // item_id can map an old host id back by index.
  for (const MenuItem& item : old.items) kept.ids.push_back(item.kind == MenuItem::Kind::Item ? item.id : "");
  // An empty menu still uses one id, so first_ always moves on: first 1 with 3 items gives 4, and
  // with no items gives 2.
  const auto used = static_cast<std::int64_t>(std::max<std::size_t>(1, old.items.size()));
  // Ids are 32-bit: far along, they start again at 1, and the old ones are forgotten so that
  // no id names two things.
  constexpr std::int64_t kLast = G_MAXINT32 / 2;
  // When the next range would pass kLast, numbering restarts at 1 and every kept menu is
  // forgotten, so a restarted range never overlaps a kept one.
  if (static_cast<std::int64_t>(first_) + used > kLast) {
    first_ = 1;
    earlier_.clear();
    return;
  }
  first_ = static_cast<gint32>(first_ + used);
  earlier_.push_front(std::move(kept));
  // Newest menus go to the front; beyond kKept the oldest is dropped, and its ids name nothing any
  // more.
  if (earlier_.size() > kKept) earlier_.pop_back();
}

const std::string* DbusmenuIds::item_id(const Menu& current, gint32 id) const {
  // The current menu is searched first; a separator there gives nullptr without looking further.
  if (auto index = index_of(current.items.size(), first_, id)) {
    const MenuItem& item = current.items[*index];
    return item.kind == MenuItem::Kind::Item ? &item.id : nullptr;
  }
  // The kept menus come next, newest first, and the first range that contains id decides.
  for (const Earlier& e : earlier_) {
    if (auto index = index_of(e.ids.size(), e.first, id)) return e.ids[*index].empty() ? nullptr : &e.ids[*index];
  }
  return nullptr;
}

}  // namespace vellorin::shell::gtk
