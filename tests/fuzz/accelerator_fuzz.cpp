// The accelerator parser: any text gives a shortcut with a known key, or none; the shortcut
// read from a text reads again from its own canonical spelling.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shortcuts/accelerator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto shortcut = vellorin::parse_accelerator(text);
  if (!shortcut) return 0;
  const auto codes = vellorin::known_key_codes();
  if (std::find(codes.begin(), codes.end(), shortcut->code) == codes.end()) {
    std::fprintf(stderr, "broken: an unknown key code was read\n");
    std::abort();
  }
  std::string canonical;
  if (shortcut->mods.ctrl) canonical += "ctrl+";
  if (shortcut->mods.alt) canonical += "alt+";
  if (shortcut->mods.shift) canonical += "shift+";
  if (shortcut->mods.meta) canonical += "meta+";
  canonical += shortcut->code;
  if (vellorin::parse_accelerator(canonical) != shortcut) {
    std::fprintf(stderr, "broken: the canonical spelling reads otherwise\n");
    std::abort();
  }
  return 0;
}
