/*
 * Checks parse_accelerator, which reads an accelerator text such as modifiers joined by '+' and
 * then a key, and returns a shell::Shortcut or nothing when it refuses the text. The results are
 * compared with a shared JSON fixture that lists the expected shortcut or null for each text.
 * known_key_codes is checked for case-insensitive reading and for codes that do not collide.
 */
#include "shortcuts/accelerator.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace vellorin {
namespace {

// An empty host means the text must be refused.
struct FixtureCase {
  std::string accel;
  std::optional<shell::Shortcut> host;
  std::string note;
};

std::vector<FixtureCase> fixture_cases() {
  // The fixtures directory macro is joined to the file name at compile time.
  std::ifstream in(VELLORIN_FIXTURES_DIR "/accelerators.json");
  // Throwing makes a missing fixture fail the test instead of passing with no cases.
  if (!in) throw std::runtime_error("cannot open accelerators.json");
  auto doc = nlohmann::json::parse(in);
  std::vector<FixtureCase> out;
  for (const auto& c : doc.at("cases")) {
    // note is optional and defaults to empty, but a missing accel or host key throws.
    FixtureCase fc{c.at("accel").get<std::string>(), std::nullopt, c.value("note", "")};
    if (const auto& h = c.at("host"); !h.is_null()) {
      // The positional order ctrl, alt, shift, meta must match the field order of the modifier
      // struct.
      fc.host = shell::Shortcut{{h.at("ctrl").get<bool>(), h.at("alt").get<bool>(), h.at("shift").get<bool>(),
                                 h.at("meta").get<bool>()},
                                h.at("code").get<std::string>()};
    }
    out.push_back(std::move(fc));
  }
  return out;
}

// Reduces the optional and all its fields to one string, e.g. "ctrl+shift+KeyD", so a mismatch
// prints readably.
std::string describe(const std::optional<shell::Shortcut>& s) {
  if (!s) return "refused";
  std::string out;
  if (s->mods.ctrl) out += "ctrl+";
  if (s->mods.alt) out += "alt+";
  if (s->mods.shift) out += "shift+";
  if (s->mods.meta) out += "meta+";
  return out + s->code;
}

// The shared fixture: valid texts, letter case, padding, empty parts, modifiers only, the
// key not last, unknown words, a repeated modifier.
TEST(Accelerator, ReadsEveryFixtureCaseAsTheHostExpects) {
  auto cases = fixture_cases();
  // Guards against a truncated fixture passing with too few cases.
  ASSERT_GE(cases.size(), 20u);
  for (const auto& c : cases) {
    EXPECT_EQ(describe(parse_accelerator(c.accel)), describe(c.host)) << '"' << c.accel << "\" " << c.note;
  }
}

// Every key the host accepts is read in any letter case and comes back canonical; no two
// codes differ only by case (they would shadow each other).
TEST(Accelerator, EveryKnownKeyIsReadCaseInsensitively) {
  std::set<std::string> folded;
  for (std::string_view code : known_key_codes()) {
    std::string lower(code), upper(code);
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    for (auto& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    for (auto& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    // A failed insert means two codes fold to the same lowercase text and would shadow each other.
    EXPECT_TRUE(folded.insert(lower).second) << code;
    // The "Meta+" form checks that a modifier prefix does not change how an upper-case key is
    // read.
    for (const auto& text : {std::string(code), lower, "Meta+" + upper}) {
      auto s = parse_accelerator(text);
      ASSERT_TRUE(s) << text;
      EXPECT_EQ(s->code, code) << text;
    }
  }
  EXPECT_EQ(known_key_codes().size(), folded.size());
}

TEST(Accelerator, TheNamedKeyGroupsAreKnown) {
  for (std::string_view code : {"KeyA", "KeyZ", "Digit0", "Digit9", "F1", "F12", "F24", "ArrowUp", "ArrowRight", "Space",
                                "Enter", "Tab", "Escape", "Backspace", "Delete", "Insert", "Home", "End", "PageUp",
                                "PageDown", "Backquote", "Minus", "Equal", "BracketLeft", "Semicolon", "Quote",
                                "Comma", "Period", "Slash", "Backslash", "Numpad0", "Numpad9", "NumpadAdd",
                                "NumpadEnter", "AudioVolumeUp", "MediaTrackNext"})
    EXPECT_TRUE(parse_accelerator(code)) << code;
  // Out-of-range numbers and modifier names used as the key are refused even after a valid
  // modifier.
  for (std::string_view code : {"F0", "F25", "Key", "KeyAA", "Digit10", "Numpad10", "Ctrl", "Shift"})
    EXPECT_FALSE(parse_accelerator(std::string("alt+") + std::string(code))) << code;
}

}  // namespace
}  // namespace vellorin
