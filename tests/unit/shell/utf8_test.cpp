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

namespace vellorin::shell {
namespace {

TEST(LoneSurrogateEscapes, OnlyUnpairedHalvesInsideStringsBecomeReplacements) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: nothing to repair
  } cases[] = {
      {R"({"a":1})", nullptr},
      {R"(["\u00e9\n"])", nullptr},
      {R"(["\ud83d\ude00"])", nullptr},                          // a pair stays
      {R"(["\uD83D\uDE00"])", nullptr},                          // in capitals too
      {R"(["a\ud800b"])", R"(["a\uFFFDb"])"},                    // a lone high half
      {R"(["\udc00"])", R"(["\uFFFD"])"},                        // a lone low half
      {R"(["\ude00\ud83d"])", R"(["\uFFFD\uFFFD"])"},            // halves in the wrong order
      {R"(["\ud800\ud800\udc00"])", R"(["\uFFFD\ud800\udc00"])"},  // the second high half pairs
      {R"(["\ud800", "\udc00"])", R"(["\uFFFD", "\uFFFD"])"},    // no pair across strings
      {R"(["\\ud800"])", nullptr},                                 // an escaped backslash, then text
      {R"(["\"\ud800"])", R"(["\"\uFFFD"])"},                    // an escaped quote does not end the string
      {R"(["\ud800)", R"(["\uFFFD)"},                            // cut short: still repaired
      {R"(["\ud8)", nullptr},                                      // no whole escape
      {"\\ud800", nullptr},                                        // outside any string
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string out = "untouched";
    const bool repaired = repair_lone_surrogate_escapes(c.in, out);
    EXPECT_EQ(repaired, c.out != nullptr);
    EXPECT_EQ(out, c.out != nullptr ? c.out : "untouched");
  }
}

}  // namespace
}  // namespace vellorin::shell
