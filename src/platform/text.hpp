#pragma once
// Conversions between the UTF-16 code units of platform texts and the UTF-8 of the host.

#include <string>
#include <string_view>

namespace vellorin::platform {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD. NULs are kept.
std::string utf8_from_utf16(std::u16string_view text);

// UTF-8 to UTF-16; every byte sequence that is not well-formed UTF-8 (stray continuation
// bytes, overlong forms, encoded surrogates, values above U+10FFFF, cut-off sequences)
// becomes one U+FFFD per maximal ill-formed part. NULs are kept.
std::u16string utf16_from_utf8(std::string_view text);

}  // namespace vellorin::platform
