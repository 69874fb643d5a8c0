// Answers waiting in the web process for their page: each token gives its answer once, only the
// newest few wait, and every answer is released exactly once, taken or not.

#include "shell/gtk/page_extension/answer_shelf.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vellorin::shell::gtk {
namespace {

struct Released {
  std::map<void*, int> times;
  AnswerShelf::Release release() {
    return [this](void* data, std::size_t) { ++times[data]; };
  }
};

TEST(AnswerShelf, EachTokenGivesItsAnswerOnceAndNothingIsReleasedTwice) {
  Released released;
  int a = 0, b = 0, c = 0;
  {
    AnswerShelf shelf(released.release());
    shelf.put("a", &a, 4);
    shelf.put("b", &b, 8);
    // A token that already waits keeps its first answer; the second is let go at once.
    shelf.put("a", &c, 2);
    EXPECT_EQ(released.times[&c], 1);
    EXPECT_EQ(shelf.take("c"), std::nullopt);
    auto got = shelf.take("a");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->data, &a);
    EXPECT_EQ(got->size, 4u);
    EXPECT_EQ(shelf.take("a"), std::nullopt);
    EXPECT_EQ(shelf.waiting(), 1u);
  }
  // Taken answers are the taker's to release; what still waited goes with the shelf.
  EXPECT_EQ(released.times.count(&a), 0u);
  EXPECT_EQ(released.times[&b], 1);
}

TEST(AnswerShelf, AnswersNeverTakenAreReleasedWhenNewerOnesCome) {
  Released released;
  int slots[12];
  AnswerShelf shelf(released.release());
  for (int i = 0; i < 12; ++i) shelf.put(std::to_string(i), &slots[i], 1);
  EXPECT_EQ(shelf.waiting(), AnswerShelf::kMaxWaiting);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(released.times[&slots[i]], 1) << i;
    EXPECT_EQ(shelf.take(std::to_string(i)), std::nullopt) << i;
  }
  for (int i = 4; i < 12; ++i) {
    auto got = shelf.take(std::to_string(i));
    ASSERT_TRUE(got) << i;
    EXPECT_EQ(got->data, &slots[i]);
    EXPECT_EQ(released.times.count(&slots[i]), 0u) << i;
  }
}

}  // namespace
}  // namespace vellorin::shell::gtk
