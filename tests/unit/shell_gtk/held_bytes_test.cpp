// Raw answers held for their page's fetch: each address gives its bytes once, addresses cannot
// be guessed from one another, and answers that were never fetched do not pile up.

#include "shell/gtk/held_bytes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/gtk/app.hpp"

namespace vellorin::shell::gtk {
namespace {

std::string path_of(const std::string& address) { return address.substr(kOrigin.size()); }

TEST(HeldBytes, EachAddressGivesItsBytesOnce) {
  std::string bytes("\0\x01\xff frame", 10);
  std::string address = hold_bytes(bytes);
  ASSERT_TRUE(address.starts_with(std::string(kOrigin) + std::string(kHeldBytesPath)));
  std::string other = hold_bytes("other");
  EXPECT_NE(address, other);
  EXPECT_EQ(take_held_bytes(path_of(address)), bytes);
  EXPECT_EQ(take_held_bytes(path_of(address)), std::nullopt);
  EXPECT_EQ(take_held_bytes(path_of(other)), "other");
  for (const char* wrong : {"", "/.answer/", "/.answer/0", "/index.html", "/.answer"}) {
    EXPECT_EQ(take_held_bytes(wrong), std::nullopt) << wrong;
  }
}

TEST(HeldBytes, OnlyTheNewestAnswersAreKept) {
  std::vector<std::string> addresses;
  for (int i = 0; i < 12; ++i) addresses.push_back(hold_bytes(std::to_string(i)));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(take_held_bytes(path_of(addresses[i])), std::nullopt) << i;
  for (int i = 4; i < 12; ++i) EXPECT_EQ(take_held_bytes(path_of(addresses[i])), std::to_string(i)) << i;
}

}  // namespace
}  // namespace vellorin::shell::gtk
