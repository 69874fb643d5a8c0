// Reading the commands' arguments: the rules of each type, and each command's decoder.

#include "commands/args.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "commands/saturate.hpp"

namespace vellorin::commands {
namespace {

// Wraps `text` as a JSON body for the command `command`. The default name "cmd" is the one why()
// expects when it is not told another.
Args json_args(const std::string& text, std::string command = "cmd") {
  return Args(std::move(command), shell::InvokeBody{shell::InvokeBody::Kind::Json, text});
}

// The raw body is built with an explicit length of 2 because a string made from the literal alone
// would stop at its leading zero byte. The test only needs the body to be of Kind::Raw, not any
// particular bytes.
Args raw_args(std::string command = "cmd") {
  return Args(std::move(command), shell::InvokeBody{shell::InvokeBody::Kind::Raw, std::string("\x00\x01", 2)});
}

// The "why" part of the shell's argument error, after checking it names `key` and `cmd`.
std::string why(const std::string& error, std::string_view key, std::string_view command = "cmd") {
  // The head is the shell's error for this command and key with an empty reason. It is therefore
  // the prefix that every refusal for that key must begin with, and whatever follows it is the
  // reason.
  const std::string head = shell::errors::invalid_args(command, key, "");
  EXPECT_EQ(error.substr(0, head.size()), head) << error;
  // When the error is shorter than the head, the whole error is returned so the caller's check
  // fails and prints it. Calling substr at a position past the end would throw instead of failing
  // the check.
  return error.size() >= head.size() ? error.substr(head.size()) : error;
}

// ---- one table per type: the member `v` as written, read or refused ----

TEST(ArgRules, Number) {
  // Every one of these is read as a double, including an integer too large for 64 bits and a value
  // as small as 5e-324. Nothing is refused here for range or for having a fraction.
  const std::pair<const char*, double> read[] = {
      {"5", 5},           {"5.0", 5},         {"1e2", 100},
      {"-1e2", -100},     {"-20", -20},       {"3.75", 3.75},
      {"1e300", 1e300},   {"-1e300", -1e300}, {"18446744073709551616", 18446744073709551616.0},
      {"5e-324", 5e-324},
  };
  for (const auto& [text, value] : read) {
    // Each text becomes the member v of an object. For example, "1e2" is read from {"v": 1e2} and
    // must equal 100.
    auto v = json_args(std::string(R"({"v": )") + text + "}").number("v");
    ASSERT_TRUE(v.has_value()) << text << ": " << v.error();
    EXPECT_EQ(*v, value) << text;
  }
  // Only a JSON number is accepted; a quoted "5" or a one-element array is not. The reason is
  // checked as a prefix because it goes on to name the type that was found.
  for (const char* text : {"null", "true", "\"5\"", "[5]", "{}"}) {
    auto v = json_args(std::string(R"({"v": )") + text + "}").number("v");
    ASSERT_FALSE(v.has_value()) << text;
    // rfind with a starting position of 0 can only match at the start, so comparing its result to
    // 0 checks for a prefix.
    EXPECT_EQ(why(v.error(), "v").rfind("expected a number, found ", 0), 0u) << v.error();
  }
}

TEST(ArgRules, SignedInteger) {
  // The minimum is written as -2147483647 - 1 because 2147483648 alone does not fit in a 32-bit
  // int, so negating that literal would not stay an int32 constant. "-0" reads as plain 0.
  const std::pair<const char*, std::int32_t> read[] = {
      {"5", 5}, {"-20", -20}, {"0", 0}, {"-0", 0}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
  };
  for (const auto& [text, value] : read) {
    auto v = json_args(std::string(R"({"v": )") + text + "}").int32("v");
    ASSERT_TRUE(v.has_value()) << text << ": " << v.error();
    EXPECT_EQ(*v, value) << text;
  }
  // A fraction or exponent is refused even when the value is whole, as with 5.0 or 1e2. Values
  // past either end of the int32 range are "out of range", and non-numbers are refused by naming
  // their JSON type.
  const std::pair<const char*, const char*> refused[] = {
      {"5.0", "fraction or an exponent"},
      {"12.5", "fraction or an exponent"},
      {"1e2", "fraction or an exponent"},
      {"-1E1", "fraction or an exponent"},
      {"2147483648", "out of range"},
      {"-2147483649", "out of range"},
      {"18446744073709551616", "out of range"},
      {"-99999999999999999999", "out of range"},
      {"\"5\"", "found a string"},
      {"null", "found null"},
      {"true", "found a boolean"},
  };
  for (const auto& [text, reason] : refused) {
    auto v = json_args(std::string(R"({"v": )") + text + "}").int32("v");
    ASSERT_FALSE(v.has_value()) << text;
    EXPECT_NE(why(v.error(), "v").find(reason), std::string::npos) << text << ": " << v.error();
  }
}

TEST(ArgRules, UnsignedInteger) {
  // 2147483648 is past the int32 limit but is accepted here. "-0" reads as 0, while "-0.0" is
  // refused as a fraction in the table below.
  const std::pair<const char*, std::uint32_t> read[] = {
      {"5", 5}, {"0", 0}, {"-0", 0}, {"4294967295", 4294967295u}, {"2147483648", 2147483648u},
  };
  for (const auto& [text, value] : read) {
    auto v = json_args(std::string(R"({"v": )") + text + "}").uint32("v");
    ASSERT_TRUE(v.has_value()) << text << ": " << v.error();
    EXPECT_EQ(*v, value) << text;
  }
  // A negative value is reported as "negative" even when it is also past the range, as -4294967296
  // shows. "-0.0" is refused as a fraction rather than read as zero.
  const std::pair<const char*, const char*> refused[] = {
      {"-5", "negative"},  {"-4294967296", "negative"}, {"4294967296", "out of range"}, {"5.0", "fraction"},
      {"1e2", "fraction"}, {"-0.0", "fraction"},        {"\"5\"", "found a string"},    {"[]", "found an array"},
  };
  for (const auto& [text, reason] : refused) {
    auto v = json_args(std::string(R"({"v": )") + text + "}").uint32("v");
    ASSERT_FALSE(v.has_value()) << text;
    EXPECT_NE(why(v.error(), "v").find(reason), std::string::npos) << text << ": " << v.error();
  }
}

TEST(ArgRules, Boolean) {
  EXPECT_EQ(json_args(R"({"v": true})").boolean("v"), true);
  EXPECT_EQ(json_args(R"({"v": false})").boolean("v"), false);
  // Only the literals true and false are accepted: the numbers 1 and 0, the string "true", null
  // and an array holding true are all refused.
  for (const char* text : {"1", "0", "\"true\"", "null", "[true]"}) {
    auto v = json_args(std::string(R"({"v": )") + text + "}").boolean("v");
    ASSERT_FALSE(v.has_value()) << text;
    EXPECT_EQ(why(v.error(), "v").rfind("expected true or false, found ", 0), 0u) << v.error();
  }
}

TEST(ArgRules, OptionalText) {
  using Text = std::optional<std::string>;
  // An empty string is kept as a present, empty text. Only null or an absent member read as no
  // text at all.
  EXPECT_EQ(json_args(R"({"v": "C:/x"})").optional_text("v").value(), Text("C:/x"));
  EXPECT_EQ(json_args(R"({"v": ""})").optional_text("v").value(), Text(""));
  EXPECT_EQ(json_args(R"({"v": null})").optional_text("v").value(), Text());
  EXPECT_EQ(json_args(R"({})").optional_text("v").value(), Text());
  // Being optional allows null or absence, but a value of any other type is still refused.
  for (const char* text : {"5", "false", "[\"a\"]", "{}"}) {
    auto v = json_args(std::string(R"({"v": )") + text + "}").optional_text("v");
    ASSERT_FALSE(v.has_value()) << text;
    EXPECT_EQ(why(v.error(), "v").rfind("expected a string or null, found ", 0), 0u) << v.error();
  }
}

TEST(ArgRules, Bindings) {
  // A binding may be an object with id, accel and label, where extra members such as "extra" are
  // ignored. It may also be a three-element array holding those same values in that order.
  auto read = json_args(R"({"v": [
      {"id": "app.toggleDraw", "accel": "ctrl+shift+KeyD", "label": "Ctrl+Shift+D", "extra": 5},
      ["app.clearAll", "ctrl+shift+KeyX", "Ctrl+Shift+X"]]})")
                  .bindings("v");
  ASSERT_TRUE(read.has_value()) << read.error();
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0], (GlobalBinding{"app.toggleDraw", "ctrl+shift+KeyD", "Ctrl+Shift+D"}));
  EXPECT_EQ((*read)[1], (GlobalBinding{"app.clearAll", "ctrl+shift+KeyX", "Ctrl+Shift+X"}));
  EXPECT_EQ(json_args(R"({"v": []})").bindings("v").value().size(), 0u);

  // Reasons for a failing element name its index counted from 0 and then say what is wrong. Null
  // or a lone object in place of the whole array is refused before any element is looked at.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"id": "a", "accel": "b", "label": "c"})", "expected an array of bindings, found an object"},
      {R"([["a", "b", "c"], {"id": "a", "accel": "b"}])", "binding 1: the member `label` is missing"},
      {R"([{"id": "a", "accel": "b", "label": 3}])", "binding 0: `label` is a number, not a string"},
      {R"([[]])", "binding 0: invalid length 0, expected struct GlobalBinding with 3 elements"},
      {R"([["a", "b"]])", "binding 0: invalid length 2, expected struct GlobalBinding with 3 elements"},
      {R"([["a", "b", "c", "d"]])", "binding 0: invalid length 4, expected struct GlobalBinding with 3 elements"},
      {R"([["a", "b", null]])", "binding 0: element 2 is null, not a string"},
      {R"([["a", "b", "c"], "a+b"])", "binding 1: invalid type: a string, expected struct GlobalBinding"},
      {R"([null])", "binding 0: invalid type: null, expected struct GlobalBinding"},
      {"null", "expected an array of bindings, found null"},
  };
  // The whole reason after the head is compared exactly, not only its start.
  for (const auto& [text, reason] : refused) {
    auto v = json_args(std::string(R"({"v": )") + text + "}").bindings("v");
    ASSERT_FALSE(v.has_value()) << text;
    EXPECT_EQ(why(v.error(), "v"), reason);
  }
}

TEST(ArgRules, MenuLabels) {
  // The fields are toggle, toolbar, clear and quit. As an object the keys may come in any order
  // and extra ones such as x are ignored. As an array the four strings are taken by position.
  const MenuLabels expected{"Umschalten", "Leiste", "Leeren", "Beenden"};
  EXPECT_EQ(
      json_args(R"({"v": {"quit": "Beenden", "clear": "Leeren", "toolbar": "Leiste", "toggle": "Umschalten", "x": 1}})")
          .menu_labels("v"),
      expected);
  EXPECT_EQ(json_args(R"({"v": ["Umschalten", "Leiste", "Leeren", "Beenden"]})").menu_labels("v"), expected);

  const std::pair<const char*, const char*> refused[] = {
      {R"(["a", "b", "c"])", "invalid length 3, expected struct MenuLabels with 4 elements"},
      {R"(["a", "b", "c", "d", "e"])", "invalid length 5, expected struct MenuLabels with 4 elements"},
      {R"(["a", "b", "c", 4])", "element 3 is a number, not a string"},
      {R"({"toggle": "a", "toolbar": "b", "clear": "c"})", "the member `quit` is missing"},
      {R"({"toggle": "a", "toolbar": "b", "clear": null, "quit": "d"})", "`clear` is null, not a string"},
      {R"("Quit")", "invalid type: a string, expected struct MenuLabels"},
      {"7", "invalid type: a number, expected struct MenuLabels"},
  };
  for (const auto& [text, reason] : refused) {
    auto v = json_args(std::string(R"({"v": )") + text + "}").menu_labels("v");
    ASSERT_FALSE(v.has_value()) << text;
    EXPECT_EQ(why(v.error(), "v"), reason);
  }
}

// A missing key gives the same reason from every required reader, value() included, whatever type
// that reader wants.
TEST(ArgRules, EveryRequiredTypeRefusesAMissingMember) {
  const Args a = json_args(R"({"other": 1})");
  EXPECT_EQ(why(a.number("v").error(), "v"), "the member is missing");
  EXPECT_EQ(why(a.int32("v").error(), "v"), "the member is missing");
  EXPECT_EQ(why(a.uint32("v").error(), "v"), "the member is missing");
  EXPECT_EQ(why(a.boolean("v").error(), "v"), "the member is missing");
  EXPECT_EQ(why(a.bindings("v").error(), "v"), "the member is missing");
  EXPECT_EQ(why(a.menu_labels("v").error(), "v"), "the member is missing");
  EXPECT_EQ(why(a.value("v").error(), "v"), "the member is missing");
}

// When the body is not an object, every read fails with a reason about the arguments as a whole
// while still naming the key asked for. For text that is not JSON, the reason gives a byte
// position.
TEST(ArgRules, ArgumentsThatAreNoObject) {
  const std::pair<std::string, std::string> cases[] = {
      {"[1, 2]", "the arguments are an array, not an object"},
      {"null", "the arguments are null, not an object"},
      {"{\"v\": ", "the arguments are not valid JSON (at byte 7)"},
  };
  for (const auto& [text, reason] : cases) {
    const Args a = json_args(text);
    EXPECT_EQ(why(a.number("v").error(), "v"), reason);
    // Not even an optional text can be read from them.
    EXPECT_EQ(why(a.optional_text("v").error(), "v"), reason);
  }
  // A raw body is refused by the optional reader as well as the required ones.
  const Args raw = raw_args();
  EXPECT_EQ(why(raw.boolean("v").error(), "v"), "the arguments came as raw bytes");
  EXPECT_EQ(why(raw.optional_text("v").error(), "v"), "the arguments came as raw bytes");
}

// The last value of a repeated key is the one read. In the second case that last value is 1, so
// the read is refused even though an earlier value was true.
TEST(ArgRules, ARepeatedKeyReadsAsItsLastValue) {
  EXPECT_EQ(json_args(R"({"v": 1, "v": true})").boolean("v"), true);
  EXPECT_FALSE(json_args(R"({"v": true, "v": 1})").boolean("v").has_value());
}

// ---- the decoders: order of reading, the key named ----

TEST(Decoders, SetClickThrough) {
  using A = ClickThroughArgs;
  // Keys other than enabled and sparePanels are ignored. sparePanels may be absent or null, and
  // either way it reads as false.
  EXPECT_EQ(decode_set_click_through(json_args(R"({"enabled": true, "x": 5})")), (A{true, false}));
  EXPECT_EQ(decode_set_click_through(json_args(R"({"enabled": false})")), (A{false, false}));
  EXPECT_EQ(decode_set_click_through(json_args(R"({"enabled": false, "sparePanels": true})")), (A{false, true}));
  EXPECT_EQ(decode_set_click_through(json_args(R"({"enabled": false, "sparePanels": null})")), (A{false, false}));
  // Each of these fails on enabled, including the cases where it is missing and where only
  // sparePanels is given. Its type is checked with no coercion.
  for (const char* text : {R"({"enabled": 1})", R"({"enabled": "true"})", "{}", R"({"sparePanels": true})"}) {
    auto v = decode_set_click_through(json_args(text, "set_click_through"));
    ASSERT_FALSE(v.has_value()) << text;
    // The result is dropped: why() is called only for its check that the error names enabled and
    // set_click_through.
    why(v.error(), "enabled", "set_click_through");
  }
  // sparePanels accepts true, false or null and nothing else.
  auto v = decode_set_click_through(json_args(R"({"enabled": false, "sparePanels": 1})", "set_click_through"));
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(why(v.error(), "sparePanels", "set_click_through").rfind("expected true, false or null, found ", 0), 0u);
}

TEST(Decoders, NotifyNoCompositor) {
  // The JSON key order does not matter. Text that looks like markup comes through unchanged into
  // NoticeText as summary then body.
  EXPECT_EQ(decode_notify_no_compositor(json_args(R"({"body": "b <i>", "summary": "s"})")).value(),
            (NoticeText{"s", "b <i>"}));
  // A null summary is refused just like a missing one, because summary is required text and not
  // optional.
  for (auto [text, key] : {std::pair{R"({"body": "b"})", "summary"}, {R"({"summary": null, "body": "b"})", "summary"},
                           {R"({"summary": "s", "body": 5})", "body"}}) {
    auto v = decode_notify_no_compositor(json_args(text, "notify_no_compositor"));
    ASSERT_FALSE(v.has_value()) << text;
    why(v.error(), key, "notify_no_compositor");
  }
}

TEST(Decoders, SetToolbarFrame) {
  // All eight fields are read as numbers of any sign, fraction or size. -0 compares equal to 0.
  auto v = decode_set_toolbar_frame(json_args(R"({"width": 56, "height": 560.5, "dx": 3.75, "dy": -1e2,
                                                  "stripX": 0, "stripY": -0, "stripW": 1e300, "stripH": 5e-324})"));
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(v->width, 56);
  EXPECT_EQ(v->height, 560.5);
  EXPECT_EQ(v->dx, 3.75);
  EXPECT_EQ(v->dy, -100);
  EXPECT_EQ(v->strip_x, 0);
  EXPECT_EQ(v->strip_y, 0);
  EXPECT_EQ(v->strip_w, 1e300);
  EXPECT_EQ(v->strip_h, 5e-324);

  // The first refused key in reading order is the one named.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"width": 1, "height": 1, "dx": 0, "dy": 0, "stripX": 0, "stripY": 0, "stripW": 0})", "stripH"},
      {R"({"height": "x", "dx": null})", "width"},
      {R"({"width": 1, "height": 1, "dx": null, "dy": "y"})", "dx"},
      {R"({"width": 1, "height": 1, "dx": 0, "dy": 0, "stripY": 0, "stripX": true})", "stripX"},
  };
  // The reading order is width, height, dx, dy, stripX, stripY, stripW, stripH. That is why the
  // second case names width even though height and dx are also bad, and the fourth names stripX
  // although it comes after stripY in the text.
  for (const auto& [text, key] : refused) {
    auto r = decode_set_toolbar_frame(json_args(text, "set_toolbar_frame"));
    ASSERT_FALSE(r.has_value()) << text;
    why(r.error(), key, "set_toolbar_frame");
  }
}

TEST(Decoders, PublishStripRect) {
  // Keys are matched by name, so their order in the text does not matter. Fractions and negatives
  // are allowed here.
  auto v = decode_publish_strip_rect(json_args(R"({"h": 4, "w": 3, "y": 2.5, "x": -1})"));
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->x, -1);
  EXPECT_EQ(v->y, 2.5);
  EXPECT_EQ(v->w, 3);
  EXPECT_EQ(v->h, 4);
  // w is missing and h is a string, yet w is named, so w is read before h.
  auto r = decode_publish_strip_rect(json_args(R"({"x": 0, "y": 0, "h": "4"})", "publish_strip_rect"));
  why(r.error(), "w", "publish_strip_rect");
}

// Each decoder reads only its own key: a labels member does not satisfy set_global_shortcuts, and
// a bindings member does not satisfy set_menu_labels.
TEST(Decoders, SetGlobalShortcutsAndSetMenuLabels) {
  EXPECT_EQ(decode_set_global_shortcuts(json_args(R"({"bindings": [["a", "b", "c"]]})")).value(),
            (std::vector<GlobalBinding>{{"a", "b", "c"}}));
  why(decode_set_global_shortcuts(json_args(R"({"labels": []})", "set_global_shortcuts")).error(), "bindings",
      "set_global_shortcuts");
  EXPECT_EQ(decode_set_menu_labels(json_args(R"({"labels": ["a", "b", "c", "d"]})")).value(),
            (MenuLabels{"a", "b", "c", "d"}));
  why(decode_set_menu_labels(json_args(R"({"bindings": []})", "set_menu_labels")).error(), "labels", "set_menu_labels");
}

TEST(Decoders, SaveScreenshot) {
  // dir and filterLabel are optional, and h given as 2e2 reads as 200.
  EXPECT_EQ(decode_save_screenshot(json_args(R"({"x": 1, "y": 2.5, "w": 300, "h": 2e2})")).value(),
            (SaveScreenshotArgs{1, 2.5, 300, 200, std::nullopt, std::nullopt}));
  EXPECT_EQ(
      decode_save_screenshot(json_args(R"({"x": 1, "y": 2, "w": 3, "h": 4, "dir": null, "filterLabel": "PNG-Bild"})"))
          .value(),
      (SaveScreenshotArgs{1, 2, 3, 4, std::nullopt, "PNG-Bild"}));
  EXPECT_EQ(decode_save_screenshot(json_args(R"({"x": 1, "y": 2, "w": 3, "h": 4, "dir": "/home/u/Bilder"})")).value(),
            (SaveScreenshotArgs{1, 2, 3, 4, "/home/u/Bilder", std::nullopt}));
  // When both optional members are bad, dir is named, so it is read before filterLabel.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"y": 2, "w": 3, "h": 4})", "x"},
      {R"({"x": 1, "y": 2, "w": 3, "h": 4, "dir": 5, "filterLabel": 6})", "dir"},
      {R"({"x": 1, "y": 2, "w": 3, "h": 4, "filterLabel": false})", "filterLabel"},
  };
  for (const auto& [text, key] : refused)
    why(decode_save_screenshot(json_args(text, "save_screenshot")).error(), key, "save_screenshot");
  // A raw body names x, the first key read.
  why(decode_save_screenshot(raw_args("save_screenshot")).error(), "x", "save_screenshot");
}

TEST(Decoders, Captures) {
  // Both capture decoders follow the same rules: x and y as int32, w and h as uint32.
  for (auto decode : {decode_capture_region, decode_capture_window_region}) {
    auto v = decode(json_args(R"({"x": -20, "y": 2147483647, "w": 400, "h": 0})"));
    ASSERT_TRUE(v.has_value()) << v.error();
    EXPECT_EQ(v->x, -20);
    EXPECT_EQ(v->y, 2147483647);
    EXPECT_EQ(v->w, 400u);
    EXPECT_EQ(v->h, 0u);
    // Sizes take the whole unsigned 32-bit range.
    auto big = decode(json_args(R"({"x": 0, "y": 0, "w": 4294967295, "h": 2147483648})"));
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(big->w, 4294967295u);
    EXPECT_EQ(big->h, 2147483648u);

    // Integral values written with a fraction or exponent, such as 5.0 and 1e2, are refused. In
    // the second case x is named before the string y, and 2147483648 is past the int32 range for
    // x.
    const std::pair<const char*, const char*> refused[] = {
        {R"({"x": 12.5, "y": 0, "w": 1, "h": 1})", "x"}, {R"({"x": 10.5, "y": "0"})", "x"},
        {R"({"x": 0, "y": 5.0, "w": 1, "h": 1})", "y"},  {R"({"x": 0, "y": 0, "w": -5, "h": 1})", "w"},
        {R"({"x": 0, "y": 0, "w": 1, "h": 1e2})", "h"},  {R"({"x": 2147483648, "y": 0, "w": 1, "h": 1})", "x"},
    };
    for (const auto& [text, key] : refused)
      why(decode(json_args(text, "capture_region")).error(), key, "capture_region");
    why(decode(raw_args("capture_region")).error(), "x", "capture_region");
  }
}

// ---- saturating conversions ----

TEST(Saturate, FloatsOutOfRangeOrNotNumbers) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  // Out-of-range values clamp to the target's limits, infinities clamp to those same limits, and
  // NaN, including inf - inf, becomes 0.
  EXPECT_EQ(saturate<std::int32_t>(1e300), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(saturate<std::int32_t>(-1e300), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(saturate<std::int32_t>(inf), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(saturate<std::int32_t>(-inf), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(saturate<std::int32_t>(nan), 0);
  EXPECT_EQ(saturate<std::int32_t>(inf - inf), 0);
  // In-range values are cut toward zero: -3.75 gives -3, and 2147483647.5 gives 2147483647 rather
  // than clamping.
  EXPECT_EQ(saturate<std::int32_t>(-3.75), -3);
  EXPECT_EQ(saturate<std::int32_t>(2147483647.5), 2147483647);
  EXPECT_EQ(saturate<std::uint32_t>(-1.0), 0u);
  EXPECT_EQ(saturate<std::uint32_t>(4294967296.0), 4294967295u);
  // As a double, 9223372036854775807.0 rounds up to 2^63, which is past the int64 maximum, so it
  // clamps to that maximum.
  EXPECT_EQ(saturate<std::int64_t>(9223372036854775807.0), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(saturate<std::int64_t>(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(saturate<std::uint64_t>(1e300), std::numeric_limits<std::uint64_t>::max());
  // Integer sources clamp the same way: 2^40 becomes the int32 maximum and -1 becomes 0 for
  // uint32.
  EXPECT_EQ(saturate<std::int32_t>(std::uint64_t{1} << 40), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(saturate<std::uint32_t>(std::int64_t{-1}), 0u);
}

}  // namespace
}  // namespace vellorin::commands
