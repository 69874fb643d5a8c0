#include <gtest/gtest.h>

#include "shell/gtk/x11/keys.hpp"
#include "shortcuts/accelerator.hpp"

namespace vellorin::shell::gtk {
namespace {

// Every key the host's accelerator reader accepts has a physical key position on X11, and
// no two codes share one.
TEST(X11Keys, EveryAcceptedKeyCodeHasItsOwnXkbName) {
  std::set<std::string_view> names;
  for (std::string_view code : known_key_codes()) {
    auto name = xkb_key_name(code);
    ASSERT_TRUE(name) << code;
    EXPECT_LE(name->size(), 4u) << code;
    EXPECT_TRUE(names.insert(*name).second) << code << " -> " << *name;
  }
  EXPECT_EQ(xkb_key_name("KeyD"), "AC03");
  EXPECT_EQ(xkb_key_name("KeyQ"), "AD01");
  EXPECT_EQ(xkb_key_name("Digit0"), "AE10");
  EXPECT_EQ(xkb_key_name("keyd"), std::nullopt);  // canonical spelling only
}

}  // namespace
}  // namespace vellorin::shell::gtk
