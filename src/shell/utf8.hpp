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

}  // namespace vellorin::shell
