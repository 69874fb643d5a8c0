// Answers waiting in the web process for their page: each token gives its answer once, what
// waits is bounded by its bytes, and every answer is released exactly once, taken or not.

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

// A page may have any number of calls in flight, and the engine hands it every answer before
// the replies: all of them wait as long as their bytes fit the bound; past it the oldest go, the
// newest always waits.
TEST(AnswerShelf, AnswersWaitUntilTheirBytesPassTheBound) {
  Released released;
  int slots[101];
  AnswerShelf shelf(released.release(), 1000);
  for (int i = 0; i < 100; ++i) shelf.put(std::to_string(i), &slots[i], 10);
  EXPECT_EQ(shelf.waiting(), 100u);
  EXPECT_EQ(shelf.waiting_bytes(), 1000u);
  EXPECT_TRUE(released.times.empty());
  for (int i = 0; i < 10; ++i) {
    auto got = shelf.take(std::to_string(i));
    ASSERT_TRUE(got) << i;
    EXPECT_EQ(got->data, &slots[i]);
  }
  EXPECT_EQ(shelf.waiting_bytes(), 900u);

  shelf.put("large", &slots[100], 925);  // room for it and the 7 newest of 10 bytes
  EXPECT_EQ(shelf.waiting(), 8u);
  EXPECT_EQ(shelf.waiting_bytes(), 995u);
  for (int i = 10; i < 100; ++i) {
    const bool gone = i < 93;
    EXPECT_EQ(released.times.count(&slots[i]), gone ? 1u : 0u) << i;
    EXPECT_EQ(shelf.take(std::to_string(i)).has_value(), !gone) << i;
  }
  EXPECT_EQ(shelf.waiting_bytes(), 925u);
  shelf.put("huger", &slots[0], 5000);
  EXPECT_EQ(released.times[&slots[100]], 1);
  ASSERT_TRUE(shelf.take("huger"));
  EXPECT_EQ(shelf.waiting_bytes(), 0u);
}

TEST(AnswerShelf, APageThatLoadsAnewReleasesWhatWaitedForIt) {
  Released released;
  int a = 0, b = 0, c = 0;
  AnswerShelf shelf(released.release());
  shelf.put("a", &a, 1, 7);
  shelf.put("b", &b, 2, 8);
  shelf.put("c", &c, 3, 7);
  shelf.release_page(7);
  EXPECT_EQ(released.times[&a], 1);
  EXPECT_EQ(released.times[&c], 1);
  EXPECT_EQ(released.times.count(&b), 0u);
  EXPECT_EQ(shelf.take("a"), std::nullopt);
  EXPECT_EQ(shelf.waiting_bytes(), 2u);
  ASSERT_TRUE(shelf.take("b"));
}

}  // namespace
}  // namespace vellorin::shell::gtk
