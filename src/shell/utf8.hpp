#pragma once
// UTF-8 repair: malformed sequences become U+FFFD, one per maximal ill-formed part (the
// rule browsers use), so every text the host hands on is valid UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace vellorin::shell {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

struct Utf8Step {
  std::size_t length;  // bytes taken from the front, at least 1
  bool valid;          // a well-formed sequence, or an ill-formed part that stands for U+FFFD
};

// The first character of a non-empty `text`.
Utf8Step utf8_step(std::string_view text);

// `text` with every ill-formed part replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// The same repair for the escapes of JSON text: a "\uD800".."\uDFFF" escape that is not one
// half of a pair (the pages' JSON.stringify writes such lone surrogates) becomes "\uFFFD".
// False, and `out` untouched, when the text holds none; only string contents are looked at.
bool repair_lone_surrogate_escapes(std::string_view json_text, std::string& out);

}  // namespace vellorin::shell
