#pragma once
// The host command `installer_language`: the language that the installer recorded for the
// current user, as the text stored in the registry value Software\Vellorin\Language.

#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.hpp"

namespace vellorin {

inline constexpr std::string_view installer_language_key = "Software\\Vellorin";
inline constexpr std::string_view installer_language_value = "Language";

// The text of a string value (plain, expandable or multi-string) as UTF-8: unpaired
// surrogates become U+FFFD, trailing NULs are dropped, and in a multi-string the NULs
// between its texts become line feeds. Expandable strings are not expanded. Any other
// type gives none.
std::optional<std::string> registry_text(const platform::RegistryValue& value);

// None when the key cannot be opened, the value is missing, unreadable or not a string.
// Never fails. The key is closed before this returns.
std::optional<std::string> installer_language(platform::Registry& registry);

}  // namespace vellorin
