#include <gtest/gtest.h>

#include "shell/utf8.hpp"

namespace vellorin::shell {
namespace {

TEST(Utf8Lossy, EachMaximalIllFormedPartBecomesOneReplacement) {
  const std::string R(kReplacementCharacter);
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80"},  // ü € 😀 kept
      {"a\xFF" "b", "a" + R + "b"},
      {"\xE2\x82", R},                           // cut short: one replacement
      {"\xE2\x82x", R + "x"},
      {"\xED\xA0\x80", R + R + R},               // an encoded surrogate is three parts
      {"\xC0\xAF", R + R},                        // overlong
      {"\xF4\x90\x80\x80", R + R + R + R},       // above U+10FFFF
      {"\x80\x80", R + R},                        // stray continuation bytes
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vellorin::shell
