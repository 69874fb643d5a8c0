// The gtk backend's text helpers: what pages send through them must come out exact or be refused.

#include "shell/gtk/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

namespace vellorin::shell::gtk {
namespace {

// Each pair is checked both ways, so encoding must pad with "=" to a multiple of four characters
// and decoding must accept that form; the last case, built with an explicit length of four, shows
// that a NUL byte and high bytes pass through instead of cutting the input short.
TEST(Base64, KnownVectorsBothWays) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\x80\x7f", 4), "AP+Afw=="},
  };
  for (const auto& [raw, text] : cases) {
    EXPECT_EQ(base64_encode(raw), text);
    EXPECT_EQ(base64_decode(text), raw) << text;
  }
}

TEST(Base64, EveryByteLengthRoundTrips) {
  // A fixed seed gives the same bytes on every run; lengths 0 through 69 cover every remainder
  // modulo 3, so two, one and no padding characters each occur many times.
  std::mt19937 rng(7);
  for (std::size_t n = 0; n < 70; ++n) {
    std::string raw(n, '\0');
    for (auto& c : raw) c = static_cast<char>(rng() & 0xFF);
    EXPECT_EQ(base64_decode(base64_encode(raw)), raw) << n;
  }
}

// Decoding is strict: missing or extra padding, whitespace, padding in the middle and characters
// outside the alphabet all give nullopt. "Zh==" and "Zm9=" fail because their last character sets
// bits that the padding marks as unused (h is 100001 where only the top two bits count), so each
// byte string has exactly one accepted text.
TEST(Base64, MalformedTextIsRefused) {
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v\n", "Zm 9v", "Zm9v====", "Zg==Zg==", "Zh==", "Zm9=", "Zm-v",
                          "=Zm9"}) {
    EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
  }
}

TEST(Utf8, ValidTextIsKept) {
  for (const char* ok : {"", "plain", "ğüşİ", "Вел", "\xF0\x9F\x96\x8A pen", "\xEF\xBF\xBD", "\xF4\x8F\xBF\xBF"}) {
    EXPECT_EQ(sanitize_utf8(ok), ok);
  }
}

// The expected counts show the rule: once a byte proves the sequence cannot be valid, the bytes
// read so far become one replacement and scanning restarts at the next byte. "\xE2\x82" "x" thus
// gives one replacement and then "x", while "\xE0\x80\xAF" gives three, because E0 cannot be
// followed by 80 and the two bytes after it are stray continuations.
TEST(Utf8, MalformedSequencesBecomeReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"a\xFF" "b", "a" + r + "b"},
      {std::string("a\0b", 3), "a" + r + "b"},        // NUL cannot cross into the engine
      {"\xC3", r},                                      // cut short at the end
      {"\xE2\x82", r},                                  // cut short: one replacement for the prefix
      {"\xE2\x82" "x", r + "x"},
      {"\xC0\xAF", r + r},                              // overlong
      {"\xE0\x80\xAF", r + r + r},                      // overlong
      {"\xED\xA0\x80", r + r + r},                      // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},              // above U+10FFFF
      {"\x80\x80", r + r},                              // stray continuation bytes
      {"\xF0\x9F\x96", r},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_utf8(in), out);
}

// Brackets and braces count alike, without any check that they match. The limit is inclusive,
// since "{}" passes at 1.
TEST(JsonDepth, LevelsAreCountedOutsideStringsOnly) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::tuple<std::string, std::size_t, bool> cases[] = {
      {"", 0, true},
      {"7", 0, true},
      {"{}", 0, false},
      {"{}", 1, true},
      {R"({"a":[1,{"b":[]}]})", 3, false},
      {R"({"a":[1,{"b":[]}]})", 4, true},
      {"[[],[],[],[]]", 2, true},                 // siblings do not add up
      {R"({"s":"[[[[{{{{"})", 1, true},           // brackets inside a string
      {R"({"s":"\"[[[["})", 1, true},             // an escaped quote does not end the string
      {R"({"s":"\\"} [[[)", 2, false},            // an escaped backslash does
      {"]]]]{{", 2, true},                          // stray closers do not go below zero
      {deep, 64, false},
      {deep, 100000, true},
  };
  for (const auto& [text, limit, within] : cases) {
    EXPECT_EQ(json_depth_within(text, limit), within) << text.substr(0, 40) << " limit " << limit;
  }
}

// A failing case must report the size error, not a Base64 error, even for text that is not Base64
// at all, so the size is checked before any decoding. The limit applies to decoded bytes: the
// encoded form of exactly 16 << 20 bytes passes.
TEST(PageBody, PayloadsOverTheCapAreRefusedBeforeTheyAreRead) {
  const std::size_t cap = kMaxPagePayload;
  ASSERT_EQ(cap, 16u << 20);
  const std::string args_error = "invalid args `args` for command `cmd`: the arguments are larger than 16 MiB";
  const std::string raw_error = "invalid args `raw` for command `cmd`: the raw bytes are larger than 16 MiB";
  struct Case {
    const char* what;
    std::optional<std::string> args, raw;
    std::string error;  // empty: read
  };
  const std::string bytes_at_cap(cap, '\x01');
  const Case cases[] = {
      {"no members: no arguments", std::nullopt, std::nullopt, ""},
      {"arguments at the cap", std::string(cap, ' '), std::nullopt, ""},
      {"arguments one byte over", std::string(cap + 1, ' '), std::nullopt, args_error},
      {"arguments far over, not JSON at all", std::string(cap * 2, '['), std::nullopt, args_error},
      {"raw bytes at the cap", std::nullopt, base64_encode(bytes_at_cap), ""},
      {"raw bytes one over", std::nullopt, base64_encode(bytes_at_cap + "x"), raw_error},
      {"raw text far over, not even Base64", std::nullopt, std::string(cap * 2, '*'), raw_error},
      {"raw text that is no Base64", std::nullopt, std::string("Zm9v*"), "invalid args `raw` for command `cmd`: "
                                                                           "not valid Base64"},
      {"raw bytes win over arguments", std::string("{}"), base64_encode("ab"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto body = page_body("cmd", c.args, c.raw);
    if (!c.error.empty()) {
      ASSERT_FALSE(body.has_value());
      EXPECT_EQ(body.error(), c.error);
      continue;
    }
    ASSERT_TRUE(body.has_value()) << body.error();
    // With raw present its decoded bytes are the body; without it the arguments are used, and "{}"
    // stands in when neither member is present.
    if (c.raw) {
      EXPECT_EQ(body->kind, InvokeBody::Kind::Raw);
      EXPECT_EQ(body->data, *base64_decode(*c.raw));
    } else {
      EXPECT_EQ(body->kind, InvokeBody::Kind::Json);
      EXPECT_EQ(body->data, c.args.value_or("{}"));
    }
  }
}

// Trailing content is refused, even after a NUL, as is empty input; a lone surrogate escape
// becomes the replacement character, while a valid pair becomes one four-byte sequence.
TEST(PageJson, ReadByTheRulesOfTheProgramsOwnReaders) {
  using namespace std::string_literals;
  for (const std::string& bad : {"{\"event\":\"e\"}\0garbage"s, "{}\0"s, "{} x"s, "{\"a\":"s, ""s}) {
    EXPECT_TRUE(read_page_json(bad).is_discarded()) << ::testing::PrintToString(bad);
  }
  auto v = read_page_json(R"({"event":"e","payload":"a\ud800b","pair":"\ud83d\ude00"})");
  ASSERT_FALSE(v.is_discarded());
  EXPECT_EQ(v["payload"], "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(v["pair"], "\xF0\x9F\x98\x80");
}

// An ordinary nlohmann::json object keeps its keys sorted, so "z" would move after "a"; this
// reader keeps the written order at every level, and dump reproduces the payload exactly.
TEST(PageJson, ThePayloadPassedOnKeepsTheOrderOfItsKeys) {
  const char* text = R"({"event":"e","payload":{"mode":"draw","tool":"pen","hint":"","axisCalibrated":false,)"
                     R"("magnifying":false,"board":"off","nested":{"z":1,"a":[{"y":2,"b":3}]}}})";
  auto v = read_page_json_in_order(text);
  ASSERT_FALSE(v.is_discarded());
  EXPECT_EQ(v["payload"].dump(), R"({"mode":"draw","tool":"pen","hint":"","axisCalibrated":false,)"
                                 R"("magnifying":false,"board":"off","nested":{"z":1,"a":[{"y":2,"b":3}]}})");
  EXPECT_TRUE(read_page_json_in_order("{} x").is_discarded());
  EXPECT_TRUE(read_page_json_in_order(std::string("{}\0", 3)).is_discarded());
}

// Going by the cases, names may hold ASCII letters, digits and ":", "/", "-", "_"; empty names,
// whitespace, quotes, newlines, non-ASCII and ";" are refused.
TEST(EventNames, OnlyPlainNamesPass) {
  for (const char* ok : {"vellorin://toggle-draw", "shell://window-moved", "a", "A_b:c/d-9"}) {
    EXPECT_TRUE(valid_event_name(ok)) << ok;
  }
  for (const char* bad : {"", "has space", "quote\"", "new\nline", "ü", "semi;colon"}) {
    EXPECT_FALSE(valid_event_name(bad)) << bad;
  }
}

// Positions round to the nearest integer and are clamped to ±32767, the largest signed 16-bit
// value, with NaN becoming 0; sizes are at least 1, so zero, negative and NaN all become 1. The
// integer overloads are clamped the same way.
TEST(Geometry, ValuesAreClampedBeforeTheyReachX) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(clamp_position(12.4), 12);
  EXPECT_EQ(clamp_position(-12.6), -13);
  EXPECT_EQ(clamp_position(1e12), 32767);
  EXPECT_EQ(clamp_position(-inf), -32767);
  EXPECT_EQ(clamp_position(nan), 0);
  EXPECT_EQ(clamp_position(std::int64_t{-5'000'000'000}), -32767);
  EXPECT_EQ(clamp_size(0.0), 1);
  EXPECT_EQ(clamp_size(-3.0), 1);
  EXPECT_EQ(clamp_size(nan), 1);
  EXPECT_EQ(clamp_size(inf), 32767);
  EXPECT_EQ(clamp_size(55.5), 56);
  EXPECT_EQ(clamp_size(std::uint64_t{0}), 1);
  EXPECT_EQ(clamp_size(std::numeric_limits<std::uint64_t>::max()), 32767);
}

// Fractions are cut toward zero, values too large or infinite saturate at the uint64 maximum, and
// negative or NaN input yields nullopt instead of a wrapped number.
TEST(Numbers, PageNumbersSaturate) {
  EXPECT_EQ(saturate_u64(3.9), 3u);
  EXPECT_EQ(saturate_u64(1e30), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturate_u64(std::numeric_limits<double>::infinity()), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturate_u64(-1), std::nullopt);
  EXPECT_EQ(saturate_u64(std::nan("")), std::nullopt);
}

}  // namespace
}  // namespace vellorin::shell::gtk
