// A page's warning as the program writes it: one line, whatever the text holds.

#include "commands/log_warning.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace vellorin {
namespace {

std::string logged(std::string_view text) {
  std::ostringstream out;
  log_warning(out, text);
  return out.str();
}

TEST(LogWarning, OneLineWithoutControlCharactersAndCutWhenLong) {
  struct Case {
    const char* what;
    std::string text;
    std::string line;
  };
  const std::string long_text = std::string(kMaxWarning - 1, 'a') + "\u00e4b";  // the last 2-byte letter would end past the cap
  const Case cases[] = {
      {"plain", "the stored shortcut \"KeyB\" is not used", "vellorin: the stored shortcut \"KeyB\" is not used\n"},
      {"letters of other scripts", "\u0434\u00e4\u2026", "vellorin: \u0434\u00e4\u2026\n"},
      {"line ends and tabs", "one\ntwo\r\tthree", "vellorin: one?two??three\n"},
      {"a terminal's escapes", "\x1b[2Jred\x7f\u009b31m", "vellorin: ?[2Jred??31m\n"},
      {"empty", "", "vellorin: \n"},
      {"long, cut at the start of a letter", long_text, "vellorin: " + std::string(kMaxWarning - 1, 'a') + "\u2026\n"},
      {"exactly the cap", std::string(kMaxWarning, 'x'), "vellorin: " + std::string(kMaxWarning, 'x') + "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(logged(c.text), c.line) << c.what;
}

}  // namespace
}  // namespace vellorin
