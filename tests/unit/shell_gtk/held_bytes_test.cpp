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
  HeldAnswers& held = held_answers();
  int page = 0;
  std::string bytes("\0\x01\xff frame", 10);
  std::string address = held.hold(bytes, &page);
  ASSERT_TRUE(address.starts_with(std::string(kOrigin) + std::string(kHeldBytesPath)));
  std::string other = held.hold("other", &page);
  EXPECT_NE(address, other);
  EXPECT_EQ(held.take(path_of(address)), bytes);
  EXPECT_EQ(held.take(path_of(address)), std::nullopt);
  EXPECT_EQ(held.take(path_of(other)), "other");
  for (const char* wrong : {"", "/.answer/", "/.answer/0", "/index.html", "/.answer"}) {
    EXPECT_EQ(held.take(wrong), std::nullopt) << wrong;
  }
  EXPECT_EQ(held.held_bytes(), 0u);
}

// Every answer of many in flight waits for its fetch, as long as they fit the bound in bytes;
// past it the oldest go, and the newest is held even when it alone is larger.
TEST(HeldBytes, ManyAnswersWaitUntilTheirBytesPassTheBound) {
  HeldAnswers held(1000);
  int page = 0;
  std::vector<std::string> addresses;
  for (int i = 0; i < 100; ++i) addresses.push_back(held.hold(std::string(10, char('a' + i % 26)), &page));
  EXPECT_EQ(held.held(), 100u);
  EXPECT_EQ(held.held_bytes(), 1000u);
  EXPECT_EQ(held.take(path_of(addresses[0])), std::string(10, 'a'));

  std::string big = held.hold(std::string(925, 'z'), &page);  // room for it and the 7 newest
  EXPECT_EQ(held.held_bytes(), 995u);
  EXPECT_EQ(held.held(), 8u);
  for (int i = 1; i < 93; ++i) EXPECT_EQ(held.take(path_of(addresses[i])), std::nullopt) << i;
  for (int i = 93; i < 100; ++i) EXPECT_TRUE(held.take(path_of(addresses[i]))) << i;
  std::string huge = held.hold(std::string(5000, 'h'), &page);
  EXPECT_EQ(held.take(path_of(big)), std::nullopt);
  EXPECT_EQ(held.take(path_of(huge)), std::string(5000, 'h'));
}

TEST(HeldBytes, APageThatLoadsAgainLeavesNothingHeld) {
  HeldAnswers held(1000);
  int overlay = 0, toolbar = 0;
  std::string a = held.hold("a", &overlay), b = held.hold("bb", &toolbar), c = held.hold("ccc", &overlay);
  held.release(&overlay);
  EXPECT_EQ(held.held(), 1u);
  EXPECT_EQ(held.held_bytes(), 2u);
  EXPECT_EQ(held.take(path_of(a)), std::nullopt);
  EXPECT_EQ(held.take(path_of(c)), std::nullopt);
  EXPECT_EQ(held.take(path_of(b)), "bb");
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
