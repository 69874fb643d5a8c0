/*
 * Tests that installer_language reads the "Language" value under the current user's
 * "Software\Vellorin" key through a registry interface, and answers UTF-8 text for the three
 * string types and nullopt for anything else or any failure. FakeRegistry counts opens and keys
 * still open, so each case also checks that exactly one key was opened and none is left open.
 * LinuxRegistry serves the same key and value from the file vellorin/installer-language under a
 * configuration folder; each of its tests gets a fresh temporary folder.
 * config_home_from_environment picks that folder from XDG_CONFIG_HOME, then HOME, with ScopedEnv
 * restoring both variables afterwards.
 */
#include "language/installer_language.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

#include "platform/fake/registry.hpp"
#include "platform/linux/registry.hpp"
#include "platform/text.hpp"

namespace vellorin {
namespace {

using platform::RegistryValue;
using platform::ValueType;
using platform::fake::FakeRegistry;

// Written with a backslash separator; LinuxRegistry also accepts it in another letter case, as a
// later test shows.
constexpr const char* key_path = "Software\\Vellorin";

// One row: a label printed on failure, the typed raw value stored under "Language", and the
// expected answer, which is nullopt for non-text types.
struct Conversion {
  const char* what;
  RegistryValue value;
  std::optional<std::string> answer;
};

TEST(InstallerLanguage, AnswersStringValuesAsTextAndEverythingElseAsNull) {
  // Trailing NULs are stripped but an inner NUL of a plain string stays. In a multi-string the
  // inner NULs become line feeds and the final terminators go, so "1031\0 1033\0\0" (11 units)
  // gives "1031\n1033". A lone surrogate becomes the replacement character's UTF-8 bytes instead
  // of failing the read.
  const Conversion cases[] = {
      {"plain string", {ValueType::string, u"1031"}, "1031"},
      {"trailing NUL removed", {ValueType::string, std::u16string(u"1033\0", 5)}, "1033"},
      {"several trailing NULs removed", {ValueType::string, std::u16string(u"1033\0\0\0", 7)}, "1033"},
      {"inner NUL of a plain string kept", {ValueType::string, std::u16string(u"10\0" u"33\0", 6)},
       std::string("10\0" "33", 5)},
      {"empty string", {ValueType::string, u""}, ""},
      {"only NULs", {ValueType::string, std::u16string(u"\0\0", 2)}, ""},
      {"text beyond the ASCII range", {ValueType::string, u"Türkçe 1055 Русский"}, "Türkçe 1055 Русский"},
      {"surrogate pair", {ValueType::string, u"\U0001F600"}, "\xF0\x9F\x98\x80"},
      {"unpaired high surrogate", {ValueType::string, std::u16string{u'1', char16_t(0xD83D), u'2'}},
       "1\xEF\xBF\xBD" "2"},
      {"unpaired low surrogate", {ValueType::string, std::u16string{char16_t(0xDE00), u'9'}}, "\xEF\xBF\xBD" "9"},
      {"high surrogate at the end", {ValueType::string, std::u16string{u'7', char16_t(0xD800)}}, "7\xEF\xBF\xBD"},
      {"expandable string is not expanded", {ValueType::expandable_string, std::u16string(u"%LANG%\0", 7)},
       "%LANG%"},
      {"multi-string: inner NULs become line feeds",
       {ValueType::multi_string, std::u16string(u"1031\0" u"1033\0\0", 11)}, "1031\n1033"},
      {"multi-string with an empty text inside",
       {ValueType::multi_string, std::u16string(u"a\0\0" u"b\0\0", 6)}, "a\n\nb"},
      {"number", {ValueType::number, std::u16string{char16_t(1031), 0}}, std::nullopt},
      {"64-bit number", {ValueType::number64, std::u16string(4, char16_t(0))}, std::nullopt},
      {"binary", {ValueType::binary, u"1031"}, std::nullopt},
      {"no type", {ValueType::none, u"1031"}, std::nullopt},
  };
  // A new registry per case keeps the open counters at zero from the start.
  for (const auto& c : cases) {
    FakeRegistry registry;
    registry.set_value(key_path, "Language", c.value);
    EXPECT_EQ(installer_language(registry), c.answer) << c.what;
    // Exactly one open per call, and open_now() of zero means the handle was released before
    // returning.
    EXPECT_EQ(registry.opened(), 1) << c.what;
    EXPECT_EQ(registry.open_now(), 0) << c.what << ": key left open";
  }
}

// Each block fails a different way. opened() stays 0 where the open itself fails, and is 1 where
// the key opened but the read failed; the key is still closed on that path.
TEST(InstallerLanguage, NullWhenKeyOrValueCannotBeHad) {
  {
    FakeRegistry registry;  // no key at all
    EXPECT_EQ(installer_language(registry), std::nullopt);
    EXPECT_EQ(registry.opened(), 0);
  }
  {
    FakeRegistry registry;
    registry.set_string(key_path, "Language", u"1031");
    registry.refuse_open(key_path);  // no access
    EXPECT_EQ(installer_language(registry), std::nullopt);
    EXPECT_EQ(registry.opened(), 0);
  }
  {
    FakeRegistry registry;
    registry.set_string(key_path, "Other", u"1031");  // the key without the value
    EXPECT_EQ(installer_language(registry), std::nullopt);
    EXPECT_EQ(registry.open_now(), 0);
  }
  {
    FakeRegistry registry;
    registry.fail_read(key_path, "Language");
    EXPECT_EQ(installer_language(registry), std::nullopt);
    EXPECT_EQ(registry.opened(), 1);
    EXPECT_EQ(registry.open_now(), 0);
  }
  {
    FakeRegistry registry;
    // Only the string types count, so a number is refused even when it holds the expected id.
    registry.set_number(key_path, "Language", 1031);  // the right number, the wrong type
    EXPECT_EQ(installer_language(registry), std::nullopt);
  }
  {
    FakeRegistry registry;
    // Only the one key path is consulted.
    registry.set_string("Software\\Other", "Language", u"1031");  // another program's key
    EXPECT_EQ(installer_language(registry), std::nullopt);
  }
}

// Each invalid byte gives its own U+FFFD, so the two-byte overlong form gives two. A sequence cut
// short gives one for the whole fragment, and a following valid byte is still decoded. Embedded
// NULs pass through.
TEST(Utf8ToUtf16, IllFormedInputBecomesReplacementCharacters) {
  struct Case {
    std::string in;
    std::u16string out;
  };
  const Case cases[] = {
      {"1031", u"1031"},
      {"\xC3\xBC", u"ü"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"\xFF" "1", u"\uFFFD" "1"},                     // never a lead byte
      {"\x80", u"\uFFFD"},                             // stray continuation byte
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                   // overlong slash
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},         // overlong three-byte form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},         // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE2\x82" "1", u"\uFFFD" "1"},                 // cut off, then a digit
      {"\xF0\x9F\x98", u"\uFFFD"},                     // cut off by the end
  };
  for (const auto& c : cases) EXPECT_EQ(platform::utf16_from_utf8(c.in), c.out) << c.in;
}

// Gives each test a fresh directory under /tmp and removes it after the test.
class LinuxRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vellorin-registry-XXXXXX";
    // mkdtemp fills in the XXXXXX of the buffer itself, so root_ is taken from the buffer only
    // after the call. The ASSERT ends the test when no folder could be made.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Each call replaces the whole file, because ofstream truncates by default. Binary mode writes
  // the bytes without line-end translation.
  void write(const std::string& bytes) {
    std::filesystem::create_directories(root_ / "vellorin");
    std::ofstream(root_ / "vellorin" / "installer-language", std::ios::binary) << bytes;
  }

  // A new LinuxRegistry for each answer makes every call read the file afresh.
  std::optional<std::string> answer() {
    platform::linux_registry::LinuxRegistry registry(root_);
    return installer_language(registry);
  }

  std::filesystem::path root_;
};

TEST_F(LinuxRegistryTest, ReadsTheValueFile) {
  EXPECT_EQ(answer(), std::nullopt) << "no folder";
  std::filesystem::create_directories(root_ / "vellorin");
  EXPECT_EQ(answer(), std::nullopt) << "no file";

  // File bytes and the answer expected from them. Exactly one trailing "\n" or "\r\n" is dropped,
  // so "1031\n\n" keeps one line feed. Leading spaces stay, and a stray 0xFF byte becomes the
  // replacement character's UTF-8.
  const std::pair<std::string, std::string> files[] = {
      {"1031", "1031"},
      {"1031\n", "1031"},
      {"1031\r\n", "1031"},
      {"1031\n\n", "1031\n"},  // only one line end is dropped
      {"", ""},
      {"  1036 fr", "  1036 fr"},
      {"10\xFF" "31", "10\xEF\xBF\xBD" "31"},
  };
  for (const auto& [bytes, text] : files) {
    write(bytes);
    EXPECT_EQ(answer(), text) << bytes;
  }
}

// Key and value names match in any letter case. Any other value name reads as missing, and any
// other key path does not open.
TEST_F(LinuxRegistryTest, NamesMatchWithoutCaseAndOthersDoNotExist) {
  write("1040");
  platform::linux_registry::LinuxRegistry registry(root_);
  auto key = registry.open_current_user("software\\VELLORIN");
  ASSERT_NE(key, nullptr);
  auto value = key->read("language");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->type, ValueType::string);
  EXPECT_EQ(value->data, u"1040");
  EXPECT_EQ(key->read("Version").error(), platform::ReadError::missing);
  EXPECT_EQ(registry.open_current_user("Software\\Other"), nullptr);
}

// A directory in the file's place still lets the key open, but reading it reports unreadable, and
// installer_language answers nullopt.
TEST_F(LinuxRegistryTest, SomethingOtherThanAFileIsUnreadable) {
  std::filesystem::create_directories(root_ / "vellorin" / "installer-language");
  platform::linux_registry::LinuxRegistry registry(root_);
  auto key = registry.open_current_user(key_path);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->read("Language").error(), platform::ReadError::unreadable);
  EXPECT_EQ(installer_language(registry), std::nullopt);
}

// 64 bytes is the largest file taken. Sixty-four sevens come back whole, while the same plus "\n"
// (65 bytes) is unreadable, even though dropping the line end would leave 64.
TEST_F(LinuxRegistryTest, AFileLongerThanAValueIsNoLanguage) {
  const std::string most(64, '7');
  write(most);
  EXPECT_EQ(answer(), most);

  write(most + "\n");  // the line end counts
  EXPECT_EQ(answer(), std::nullopt);
  {
    platform::linux_registry::LinuxRegistry registry(root_);
    EXPECT_EQ(registry.open_current_user(key_path)->read("Language").error(), platform::ReadError::unreadable);
  }

  // A language id at the start of 200 MB (a sparse file) is not read whole, nor taken.
  write("1031\n");
  // resize_file pads with zero bytes up to 200,000,000. The size alone puts the file past the
  // limit.
  std::filesystem::resize_file(root_ / "vellorin" / "installer-language", 200'000'000);
  EXPECT_EQ(answer(), std::nullopt);
}

// With no configuration folder, no key opens and the language is nullopt.
TEST_F(LinuxRegistryTest, WithoutAConfigurationFolderNothingOpens) {
  platform::linux_registry::LinuxRegistry registry(std::nullopt);
  EXPECT_EQ(registry.open_current_user(key_path), nullptr);
  EXPECT_EQ(installer_language(registry), std::nullopt);
}

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  // Saves the old value before changing it; a null value unsets the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1); else ::unsetenv(name);
  }
  ~ScopedEnv() {
    // Puts the saved value back, or unsets the variable if it was unset before.
    if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Keeps the caller's pointer, so the name must outlive this object; the tests pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// XDG_CONFIG_HOME is used only when it is set, non-empty and absolute. Otherwise the folder is
// HOME plus ".config". An unset or empty HOME gives nullopt.
TEST(LinuxRegistryEnvironment, ConfigurationFolderFollowsXdgThenHome) {
  using platform::linux_registry::config_home_from_environment;
  using std::filesystem::path;
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<path> folder;
  };
  const Case cases[] = {
      {"/x/config", "/home/u", path("/x/config")},
      {nullptr, "/home/u", path("/home/u/.config")},
      {"", "/home/u", path("/home/u/.config")},
      {"relative/config", "/home/u", path("/home/u/.config")},  // not absolute: ignored
      {nullptr, nullptr, std::nullopt},
      {nullptr, "", std::nullopt},
  };
  for (const auto& c : cases) {
    // Both variables are set for each case, and the guards restore them at the end of each
    // iteration.
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(config_home_from_environment(), c.folder)
        << (c.xdg ? c.xdg : "(unset)") << " / " << (c.home ? c.home : "(unset)");
  }
}

}  // namespace
}  // namespace vellorin
