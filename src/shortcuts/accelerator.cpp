/*
 * Turns accelerator text into a shell::Shortcut. parse_accelerator splits the text at each "+" and
 * trims every part. It hands each part first to apply_modifier, then to canonical_key, which looks
 * the part up in key_table without regard to ASCII case and answers the table's own spelling.
 * key_table is built once on first use, and its views point into static storage. So the span from
 * known_key_codes and the codes copied into shortcuts stay readable until the process ends.
 */
#include "shortcuts/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace vellorin {
namespace {

// The keys a system-wide shortcut may name: letters, digits, function keys, navigation and
// editing keys, punctuation, the numeric keypad and the media and volume keys.
const std::vector<std::string_view>& key_table() {
  // Built once. Every view points either into the static arrays below or at a string literal, so
  // none outlives its text. No two names differ only by case, so canonical_key can stop at its
  // first match. The order here only sets the order that known_key_codes reports.
  static const std::vector<std::string_view> table = [] {
    static const std::array<std::string, 36> letters_digits = [] {
      std::array<std::string, 36> a;
      for (int i = 0; i < 26; ++i) a[i] = std::string("Key") + char('A' + i);
      for (int i = 0; i < 10; ++i) a[26 + i] = std::string("Digit") + char('0' + i);
      return a;
    }();
    static const std::array<std::string, 24> function_keys = [] {
      std::array<std::string, 24> a;
      // Formatted into a buffer: GCC 12 warns falsely (restrict) on "F" + std::to_string(...).
      for (int i = 0; i < 24; ++i) {
        // Four bytes hold the longest name, "F24", with its terminating NUL.
        char name[4];
        std::snprintf(name, sizeof name, "F%d", i + 1);
        a[i] = name;
      }
      return a;
    }();
    static const std::array<std::string, 10> keypad_digits = [] {
      std::array<std::string, 10> a;
      for (int i = 0; i < 10; ++i) a[i] = std::string("Numpad") + char('0' + i);
      return a;
    }();
    std::vector<std::string_view> t;
    for (const auto& s : letters_digits) t.push_back(s);
    for (const auto& s : function_keys) t.push_back(s);
    for (const auto& s : keypad_digits) t.push_back(s);
    for (std::string_view s : {
             "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",                          //
             "Space", "Enter", "Tab", "Escape", "Backspace", "Delete", "Insert",         //
             "Home", "End", "PageUp", "PageDown",                                        //
             "Backquote", "Minus", "Equal", "BracketLeft", "BracketRight", "Backslash",  //
             "Semicolon", "Quote", "Comma", "Period", "Slash", "IntlBackslash",          //
             "NumpadAdd", "NumpadSubtract", "NumpadMultiply", "NumpadDivide",            //
             "NumpadDecimal", "NumpadEnter", "NumpadEqual",                              //
             "MediaPlayPause", "MediaStop", "MediaTrackNext", "MediaTrackPrevious",      //
             "AudioVolumeUp", "AudioVolumeDown", "AudioVolumeMute",                      //
         })
      t.push_back(s);
    return t;
  }();
  return table;
}

// ASCII only: bytes outside A..Z, including those of multi-byte characters, compare as they are.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

// A text of nothing but white space, such as "  ", gives an empty view, which parse_accelerator
// refuses as an empty part.
std::string_view trim(std::string_view s) {
  constexpr std::string_view space = " \t\n\r\f\v";
  auto first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  auto last = s.find_last_not_of(space);
  return s.substr(first, last - first + 1);
}

// Sets the modifier the word names; false when it names none.
bool apply_modifier(std::string_view word, shell::Modifiers& mods) {
  // The assignment yields true, so naming a modifier answers true. Naming one twice, as in
  // "ctrl+ctrl+KeyA", is accepted.
  if (equal_ignoring_case(word, "ctrl")) return mods.ctrl = true;
  if (equal_ignoring_case(word, "alt")) return mods.alt = true;
  if (equal_ignoring_case(word, "shift")) return mods.shift = true;
  if (equal_ignoring_case(word, "meta")) return mods.meta = true;
  return false;
}

std::optional<std::string_view> canonical_key(std::string_view word) {
  for (std::string_view code : key_table())
    if (equal_ignoring_case(word, code)) return code;
  return std::nullopt;
}

}  // namespace

// Example: " Ctrl + keyd " gives the parts "Ctrl" and "keyd". The first sets ctrl and the second
// becomes code "KeyD". "ctrl+" fails on its empty last part. "KeyD+ctrl" fails because have_key is
// checked before each part is read.
std::optional<shell::Shortcut> parse_accelerator(std::string_view text) {
  shell::Shortcut shortcut;
  bool have_key = false;
  std::size_t start = 0;
  for (;;) {
    std::size_t plus = text.find('+', start);
    std::string_view part = trim(text.substr(start, plus == std::string_view::npos ? text.npos : plus - start));
    if (part.empty() || have_key) return std::nullopt;  // an empty part, or a part after the key
    if (!apply_modifier(part, shortcut.mods)) {
      auto code = canonical_key(part);
      if (!code) return std::nullopt;
      shortcut.code = std::string(*code);
      have_key = true;
    }
    // With no "+" left, the part just read was the last one.
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!have_key) return std::nullopt;
  return shortcut;
}

std::span<const std::string_view> known_key_codes() { return key_table(); }

}  // namespace vellorin
