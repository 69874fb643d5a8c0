#pragma once
// A page's warning on the program's standard error, such as a stored setting that is not used.

#include <cstddef>
#include <ostream>
#include <string_view>

namespace vellorin {

// Writes "vellorin: ", the text and a line end to `out`, as one line: a control character
// (a line end among them, or one that steers a terminal) is written as "?", and a text longer
// than kMaxWarning bytes is cut there, at the start of a character, followed by "…".
void log_warning(std::ostream& out, std::string_view text);

inline constexpr std::size_t kMaxWarning = 1000;

}  // namespace vellorin
