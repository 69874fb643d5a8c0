// The JSON reader and the answer writer.

#include "commands/json.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "commands/answers.hpp"

namespace vellorin::json {
namespace {

// ---- reading ----

struct NumberCase {
  // Each row pairs input text with the expected Number fields. whole means the text had no
  // fraction or exponent. negative follows a leading minus, even for zero. exact holds only for
  // whole numbers inside the 64-bit range: from the int64 minimum up to 18446744073709551615.
  const char* text;
  double value;
  bool whole;
  bool negative;
  bool exact;
};

// "5.0" and "1e2" read as the same double as their whole spellings but are marked not whole, so
// callers can tell how a number was written.
TEST(JsonRead, NumbersKeepHowTheyWereWritten) {
  const NumberCase cases[] = {
      {"5", 5, true, false, true},
      {"5.0", 5, false, false, false},
      {"1e2", 100, false, false, false},
      {"1E2", 100, false, false, false},
      {"-20", -20, true, true, true},
      {"-0", -0.0, true, true, true},
      {"-1e2", -100, false, true, false},
      {"3.75", 3.75, false, false, false},
      {"2147483648", 2147483648.0, true, false, true},
      {"18446744073709551615", 18446744073709551615.0, true, false, true},
      // Whole, but beyond 64 bits: no exact value.
      {"18446744073709551616", 18446744073709551616.0, true, false, false},
      {"-9223372036854775809", -9223372036854775809.0, true, true, false},
      {"1e300", 1e300, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse(c.text);
    ASSERT_TRUE(v.has_value()) << v.error();
    ASSERT_TRUE(v->is_number());
    const Number& n = v->as_number();
    EXPECT_EQ(n.value, c.value);
    // EXPECT_EQ counts -0.0 equal to 0.0, so the sign bit is compared separately; this catches
    // "-0" read as a positive zero.
    EXPECT_EQ(std::signbit(n.value), std::signbit(c.value));
    EXPECT_EQ(n.whole, c.whole);
    EXPECT_EQ(n.negative, c.negative);
    EXPECT_EQ(n.exact, c.exact);
  }
  // 18446744073709551615 fits only an unsigned 64-bit value and -9223372036854775808 only a signed
  // one, so magnitude and integer are each checked at their own limit.
  auto big = parse("18446744073709551615");
  EXPECT_EQ(big->as_number().magnitude, 18446744073709551615ull);
  auto neg = parse("-9223372036854775808");
  EXPECT_EQ(neg->as_number().integer, std::numeric_limits<std::int64_t>::min());
}

// The desktop toolkit takes the user's locale at start-up; with a decimal comma the reader
// sees "10,5" where the text says "10.5", and that is still a fraction.
TEST(JsonRead, NumbersUnderADecimalCommaLocale) {
  // The locale name is copied into a std::string because the pointer setlocale returns may be
  // overwritten by the next setlocale call; it is restored on both the failure path and the
  // success path.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  const char* comma = nullptr;
  // Several spellings are tried because installed locale names differ between systems; the first
  // one that loads and also reports ',' as its decimal point is kept.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8", "es_ES.UTF-8"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr && std::string_view(std::localeconv()->decimal_point) == ",") {
      comma = name;
      break;
    }
  }
  // FAIL() returns from the test, so the locale must be restored before it, not after.
  if (comma == nullptr) {
    std::setlocale(LC_NUMERIC, before.c_str());
    FAIL() << "no locale with a decimal comma is installed (scripts/bootstrap.sh makes de_DE.UTF-8)";
  }
  const NumberCase cases[] = {
      {"10.5", 10.5, false, false, false},
      {"-2.25", -2.25, false, true, false},
      {"5.0", 5, false, false, false},
      {"1e2", 100, false, false, false},
      {"18446744073709551616", 18446744073709551616.0, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse(c.text);
    ASSERT_TRUE(v.has_value()) << v.error();
    // Under this locale a conversion that follows LC_NUMERIC would stop at the dot and read "10.5"
    // as 10, so matching 10.5 shows the reader does not depend on the locale.
    EXPECT_EQ(v->as_number().value, c.value);
    EXPECT_EQ(v->as_number().whole, c.whole);
    EXPECT_EQ(v->as_number().negative, c.negative);
  }
  // The writer must also emit a dot here, not the locale's comma.
  EXPECT_EQ(format_number(10.5), "10.5");
  std::setlocale(LC_NUMERIC, before.c_str());
}

TEST(JsonRead, RepeatedKeyReadsAsTheLastAndAllMembersStayInOrder) {
  // A repeated key stays a separate member in document order; find returns the last one, so "a"
  // yields "x" while members() still holds three entries with "b" second.
  auto v = parse(R"({"a": 1, "b": 2, "a": "x"})");
  ASSERT_TRUE(v.has_value());
  ASSERT_NE(v->find("a"), nullptr);
  EXPECT_EQ(v->find("a")->as_string(), "x");
  // find gives nullptr for a key that is absent.
  EXPECT_EQ(v->find("c"), nullptr);
  ASSERT_EQ(v->members().size(), 3u);
  EXPECT_EQ(v->members()[1].first, "b");
}

TEST(JsonRead, RefusesWhatIsNotJson) {
  // Rejected inputs: empty text, an unclosed object, a missing value, a trailing comma, a
  // cut-short literal, single quotes, a number beyond the double range, a string holding a byte
  // that is not UTF-8, text after the value, and NaN; each error names "not valid JSON".
  for (const char* text : {"", "{", "{\"a\":}", "[1,]", "nul", "{'a':1}", "1e400", "\"\xff\"", "{} x", "NaN"}) {
    SCOPED_TRACE(text);
    auto v = parse(text);
    ASSERT_FALSE(v.has_value());
    EXPECT_NE(v.error().find("not valid JSON"), std::string::npos) << v.error();
  }
}

TEST(JsonRead, NothingMayFollowTheValueNotEvenAfterANulByte) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NUL bytes in each literal, so the parser sees the full length;
  // stopping at the first NUL would accept the first input. A raw NUL inside a string or an array
  // is refused as well.
  for (const std::string& text : {"{\"value\":1}\0garbage"s, "{\"value\":1}\0"s, "1\0"s, "\0"s, "[1,\0 2]"s,
                                  "\"a\0b\""s, "{\"value\":1} \n\0 "s}) {
    SCOPED_TRACE(::testing::PrintToString(text));
    auto v = parse(text);
    ASSERT_FALSE(v.has_value());
    EXPECT_NE(v.error().find("not valid JSON"), std::string::npos) << v.error();
  }
  // Escaped, a NUL is text like any other.
  auto escaped = parse(R"(["a\u0000b"])");
  ASSERT_TRUE(escaped.has_value()) << escaped.error();
  // The expected string is built with an explicit length of 3 so its NUL is kept.
  EXPECT_EQ(escaped->items()[0].as_string(), std::string("a\0b", 3));
}

TEST(JsonRead, LoneSurrogatesReadAsReplacementCharacters) {
  // R is the UTF-8 encoding of the replacement character the test name refers to.
  const std::string R = "\xEF\xBF\xBD";
  const std::pair<const char*, std::string> cases[] = {
      {R"("a\ud800b")", "a" + R + "b"},
      {R"("\udfff")", R},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},  // a pair is the character it encodes
      {R"("\\ud800")", "\\ud800"},                 // not an escape of a surrogate
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto v = parse(text);
    ASSERT_TRUE(v.has_value()) << v.error();
    EXPECT_EQ(v->as_string(), expected);
  }
  // In a key and beside other members, and the call reads on.
  auto v = parse(R"({"\udc00": "x\ud800", "n": 5})");
  ASSERT_TRUE(v.has_value()) << v.error();
  // The key's lone surrogate is replaced too, so find must be given R to locate the member.
  EXPECT_EQ(v->members()[0].first, R);
  EXPECT_EQ(v->find(R)->as_string(), "x" + R);
  EXPECT_EQ(v->find("n")->as_number().value, 5);
}

TEST(JsonRead, NestingIsLimited) {
  // Builds depth opening brackets followed by depth closing ones; for example, depth 2 gives
  // "[[]]".
  const auto nested = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
  };
  // Exactly max_depth levels parse; one level more fails with this fixed message.
  EXPECT_TRUE(parse(nested(max_depth)).has_value());
  auto deep = parse(nested(max_depth + 1));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error(), "nested deeper than 64 levels");
  // Far deeper than any stack would take.
  EXPECT_FALSE(parse(std::string(1'000'000, '[')).has_value());
}

TEST(JsonRead, NestedContainersKeepTheirContents) {
  // Containers added after a closed sibling (the parent's storage grows meanwhile).
  auto v = parse(R"({"a": [[1], [2, [3]], {"k": [4]}], "b": {"c": {"d": true}}})");
  ASSERT_TRUE(v.has_value());
  // The writer emits no whitespace, so comparing its text with the compact form checks that every
  // nested item survived the parse.
  Writer w;
  w.value(*v);
  EXPECT_EQ(w.text(), R"({"a":[[1],[2,[3]],{"k":[4]}],"b":{"c":{"d":true}}})");
}

// ---- writing ----

TEST(JsonWrite, NumbersInTheirShortestForm) {
  // Each double prints in its shortest form that reads back to the same value. Plain digits are
  // used below 1e21 and an exponent from 1e21 up; plain decimals reach down to 0.000001, with an
  // exponent from 1e-7 down. No exponent has a '+' sign. Infinities and NaN print as null.
  const std::pair<double, const char*> cases[] = {
      {0.1, "0.1"},
      {1e21, "1e21"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {5e-324, "5e-324"},
      {-0.0, "-0"},
      {0.0, "0"},
      {100, "100"},
      {-100, "-100"},
      {3.75, "3.75"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {0.000001, "0.000001"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {-2.5e-300, "-2.5e-300"},
      {0.1 + 0.2, "0.30000000000000004"},
      {2147483648.0, "2147483648"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(format_number(value), text);
    // Non-finite values are skipped here because their "null" would not read back as a number.
    if (std::isfinite(value)) {
      // Reads back to the same float, sign of zero included.
      auto back = parse(text);
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(back->as_number().value, value);
      EXPECT_EQ(std::signbit(back->as_number().value), std::signbit(value));
    }
  }
}

// Keys keep the order they were written in rather than being sorted ("z" comes before "a"), and
// the full unsigned and signed 64-bit ranges are written as exact integers.
TEST(JsonWrite, MembersInTheOrderWritten) {
  Writer w;
  w.begin_object();
  w.key("z").number(1);
  w.key("a").begin_array().number(0.5).null().boolean(true).boolean(false).end_array();
  w.key("m").begin_object().end_object();
  w.key("u").unsigned_integer(18446744073709551615ull);
  // Written as -9223372036854775807 - 1 because the literal 9223372036854775808 does not fit a
  // signed type before the minus is applied.
  w.key("i").integer(-9223372036854775807 - 1);
  w.end_object();
  EXPECT_EQ(w.text(), R"({"z":1,"a":[0.5,null,true,false],"m":{},"u":18446744073709551615,"i":-9223372036854775808})");
}

TEST(JsonWrite, TextsAreEscapedAndAlwaysValidUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"a\xff"
       "b",
       "\"a\xef\xbf\xbd"
       "b\""},                                                                       // stray byte
      {"\xc3", "\"\xef\xbf\xbd\""},                                                  // cut short
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                                  // overlong
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},                  // surrogate
      {"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // above U+10FFFF
  };
  for (const auto& [in, out] : cases) {
    Writer w;
    w.string(in);
    EXPECT_EQ(w.text(), out);
    // Parsing the output again confirms it is valid JSON whatever bytes went in.
    EXPECT_TRUE(parse(w.text()).has_value()) << w.text();
  }
}

TEST(JsonWrite, ParsedValuesAreWrittenAgain) {
  auto v = parse(
      R"({"n": 5, "f": 5.0, "e": 1e2, "neg": -20, "z": -0, "big": 18446744073709551616, "s": "\u00e9", "l": [null]})");
  ASSERT_TRUE(v.has_value());
  Writer w;
  w.value(*v);
  EXPECT_EQ(
      w.text(),
      "{\"n\":5,\"f\":5,\"e\":100,\"neg\":-20,\"z\":-0,\"big\":18446744073709552000,\"s\":\"\xc3\xa9\",\"l\":[null]}");
}

TEST(Answers, RecordsWithTheirMembersInOrder) {
  // Record fields come out in the order left, right, top, bottom, with the shortest number forms
  // (so -0 and 1e21); an empty optional writes null and an empty vector writes [].
  EXPECT_EQ(answers::to_json(ToolbarSpace{1.5, 0, -0.0, 1e21}), R"({"left":1.5,"right":0,"top":-0,"bottom":1e21})");
  EXPECT_EQ(answers::to_json(std::optional<UpdateInfo>(UpdateInfo{"1.2.0-beta", "https://x/y"})),
            R"({"version":"1.2.0-beta","url":"https://x/y"})");
  EXPECT_EQ(answers::to_json(std::optional<UpdateInfo>()), "null");
  EXPECT_EQ(answers::to_json(std::optional<SavedShot>(SavedShot{"/p/a \"b\".png", "/p"})),
            R"({"path":"/p/a \"b\".png","dir":"/p"})");
  EXPECT_EQ(answers::to_json(std::optional<SavedShot>()), "null");
  EXPECT_EQ(answers::to_json(std::optional<std::string>("1031")), R"("1031")");
  EXPECT_EQ(answers::to_json(std::optional<std::string>()), "null");
  EXPECT_EQ(answers::to_json(std::vector<std::string>{}), "[]");
  EXPECT_EQ(answers::to_json(std::vector<std::string>{"app.toggleDraw", "app.clearAll"}),
            R"(["app.toggleDraw","app.clearAll"])");
}

}  // namespace
}  // namespace vellorin::json
