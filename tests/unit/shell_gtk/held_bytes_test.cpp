// Raw answers held for their page's fetch: each address gives its bytes once, addresses cannot
// be guessed from one another, and answers that were never fetched do not pile up.

#include "shell/gtk/held_bytes.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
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

// The file an answer travels in beside its reply: exactly its bytes, and nobody can change or
// resize it under the receiver's mapping.
TEST(HeldBytes, AMemoryFileHoldsExactlyTheBytesAndIsSealed) {
  std::string bytes(300000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  const int fd = sealed_memory_file(bytes);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(lseek(fd, 0, SEEK_END), static_cast<off_t>(bytes.size()));
  std::string read_back(bytes.size(), 'x');
  EXPECT_EQ(pread(fd, read_back.data(), read_back.size(), 0), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(read_back, bytes);

  const int seals = fcntl(fd, F_GET_SEALS);
  for (int seal : {F_SEAL_SHRINK, F_SEAL_GROW, F_SEAL_WRITE, F_SEAL_SEAL}) EXPECT_TRUE(seals & seal) << seal;
  EXPECT_LT(pwrite(fd, "z", 1, 0), 0);
  EXPECT_NE(ftruncate(fd, 10), 0);
  EXPECT_EQ(fcntl(fd, F_ADD_SEALS, 0), -1);
  EXPECT_EQ(mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
  void* view = mmap(nullptr, bytes.size(), PROT_READ, MAP_PRIVATE, fd, 0);
  ASSERT_NE(view, MAP_FAILED);
  EXPECT_EQ(std::string(static_cast<const char*>(view), bytes.size()), bytes);
  munmap(view, bytes.size());
  close(fd);

  EXPECT_EQ(sealed_memory_file(""), -1);
}

TEST(HeldBytes, AnswerTokensAreLongAndDoNotRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string token = new_answer_token();
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    EXPECT_TRUE(seen.insert(token).second) << token;
  }
}

}  // namespace
}  // namespace vellorin::shell::gtk
