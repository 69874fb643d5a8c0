/*
 * Converts between UTF-16 and UTF-8, turning every ill-formed part into U+FFFD. The encoders write
 * one code point each; the UTF-8 decoder is a small state machine that counts the continuation
 * bytes still needed and narrows the allowed range of the first one, which rejects overlong forms,
 * surrogates and values above U+10FFFF.
 */
#include "platform/text.hpp"

#include <cstdint>

namespace vellorin::platform {

namespace {

constexpr char32_t replacement = 0xFFFD;

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Example: U+1F600 less 0x10000 is 0xF600, giving 0xD83D then 0xDE00.
void append_utf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
  }
}

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string utf8_from_utf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    // A low surrogate alone, or a high one not followed by a low one, gives U+FFFD, and the next
    // unit is looked at afresh.
    if (is_high(u) && i + 1 < text.size() && is_low(text[i + 1])) {
      const char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                          (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      append_utf8(out, cp);
      ++i;
    } else if (is_high(u) || is_low(u)) {
      append_utf8(out, replacement);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

std::u16string utf16_from_utf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  char32_t cp = 0;
  int needed = 0;
  int seen = 0;
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xBF;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if (needed == 0) {
      ++i;
      if (b <= 0x7F) {
        out.push_back(b);
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        cp = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        // E0 needs a second byte from A0 up so no overlong form passes; ED stops at 9F so no
        // surrogate passes.
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        cp = b & 0x0F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        // F0 needs 90 or more against overlong forms; F4 stops at 8F, capping the result at
        // U+10FFFF.
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        cp = b & 0x07;
      } else {
        out.push_back(replacement);
      }
      continue;
    }
    // Example: E2 28 gives U+FFFD and then '(' from the 28.
    if (b < lower || b > upper) {
      // The sequence ends early: replace what was read and look at this byte again.
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      out.push_back(replacement);
      continue;
    }
    ++i;
    lower = 0x80;
    upper = 0xBF;
    // Example: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (b & 0x3F);
    if (++seen == needed) {
      append_utf16(out, cp);
      needed = seen = 0;
    }
  }
  if (needed != 0) out.push_back(replacement);
  return out;
}

}  // namespace vellorin::platform
