#include "commands/log_warning.hpp"

#include <algorithm>
#include <string>

namespace vellorin {

namespace {

// The length of the UTF-8 sequence that starts with `lead` (1 for a byte that starts none).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

}  // namespace

void log_warning(std::ostream& out, std::string_view text) {
  std::string line = "vellorin: ";
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t n = std::min(sequence_length(lead), text.size() - i);
    if (i + n > kMaxWarning) {
      line += "\u2026";
      break;
    }
    // C0 controls, DEL and the C1 controls (U+0080 to U+009F, written C2 80 to C2 9F).
    const bool control = lead < 0x20 || lead == 0x7F ||
                         (n == 2 && lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
    if (control)
      line += '?';
    else
      line.append(text.substr(i, n));
    i += n;
  }
  line += '\n';
  out << line << std::flush;
}

}  // namespace vellorin
