/*
 * Reads the installer's language value under the current user's key and turns a string-typed
 * registry value into UTF-8 text; a missing key or value, or any other value type, gives none.
 */
#include "language/installer_language.hpp"

#include <algorithm>

#include "platform/text.hpp"

namespace vellorin {

std::optional<std::string> registry_text(const platform::RegistryValue& value) {
  using platform::ValueType;
  if (value.type != ValueType::string && value.type != ValueType::expandable_string &&
      value.type != ValueType::multi_string) {
    return std::nullopt;
  }
  // Stored strings may end in a NUL, and a multi-string ends in two; these are stripped first, so
  // "en\0fr\0\0" becomes "en\nfr" with no trailing line feed.
  std::u16string units = value.data;
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  if (value.type == ValueType::multi_string) std::ranges::replace(units, u'\0', u'\n');
  return platform::utf8_from_utf16(units);
}

std::optional<std::string> installer_language(platform::Registry& registry) {
  // Declared outside the block so the value survives the key's closing at the brace.
  std::optional<platform::RegistryValue> value;
  {
    const auto key = registry.open_current_user(installer_language_key);
    if (!key) return std::nullopt;
    auto read = key->read(installer_language_value);
    if (!read) return std::nullopt;
    value = std::move(*read);
  }  // the key is closed here, before the text is made
  return registry_text(*value);
}

}  // namespace vellorin
