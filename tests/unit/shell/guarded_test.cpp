/*
 * Tests three shell helpers. Guarded<int> hands out a lock that is dereferenced twice to reach the
 * value; an exception that escapes while a lock is held marks the value broken for good.
 * LabelPattern matches a whole label case-sensitively, with '*' and '?' as wildcards. Responder
 * delivers exactly one Answer to its sink.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/guarded.hpp"
#include "shell/shell.hpp"

namespace vellorin::shell {
namespace {

TEST(Guarded, ExceptionWhileHeldBreaksTheValueForLaterHolders) {
  Guarded<int> g(1);
  {
    auto l = g.lock();
    ASSERT_TRUE(l);
    **l = 2;
  }
  EXPECT_FALSE(g.broken());
  EXPECT_THROW(
      {
        auto l = g.lock();
        **l = 3;
        throw std::runtime_error("inside");
      },
      std::runtime_error);
  EXPECT_TRUE(g.broken());
  // Once broken, every later lock() comes back empty instead of exposing the value left
  // half-written at 3.
  EXPECT_FALSE(g.lock().has_value());
}

// Only an exception thrown while this lock is held may break the value; one already in flight when
// the lock is taken must not.
TEST(Guarded, LockTakenDuringUnwindingOfAnotherExceptionStaysSound) {
  Guarded<int> g(1);
  struct Unwinder {
    Guarded<int>* g;
    ~Unwinder() {
      auto l = g->lock();  // taken and released while an exception is in flight
      if (l) **l = 5;
    }
  };
  try {
    Unwinder u{&g};
    throw std::runtime_error("outer");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(g.broken());
  // The destructor's write of 5 went through while the outer exception unwound.
  EXPECT_EQ(**g.lock(), 5);
}

TEST(LabelPattern, MatchesExactLabelsAndWildcards) {
  struct Case {
    const char* pattern;
    const char* label;
    bool match;
  } cases[] = {
      {"overlay", "overlay", true}, {"overlay", "Overlay", false}, {"overlay", "overlay2", false},
      {"toolbar", "", false},       {"*", "anything", true},       {"tool*", "toolbar", true},
      {"t?olbar", "toolbar", true}, {"*bar", "toolbar", true},     {"*bar", "toolbars", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LabelPattern(c.pattern).matches(c.label), c.match) << c.pattern << " / " << c.label;
}

TEST(Responder, AnswersExactlyOnceAndDroppedRequestsGetAnError) {
  struct Sink : AnswerSink {
    std::vector<Answer> got;
    void deliver(Answer a) override { got.push_back(std::move(a)); }
  };
  auto sink = std::make_shared<Sink>();
  {
    Responder r(sink, "show_toolbar");
    r.json("null");
    r.error("ignored second answer");
  }
  {
    Responder r(sink, "toolbar_space");
    // The moved-from r must send nothing, so only moved sends the error on destruction and the
    // sink ends with two answers.
    Responder moved = std::move(r);
  }
  ASSERT_EQ(sink->got.size(), 2u);
  EXPECT_EQ(sink->got[0].kind, Answer::Kind::Json);
  EXPECT_EQ(sink->got[1].kind, Answer::Kind::Error);
  // The error for a dropped request names the request it belonged to.
  EXPECT_NE(sink->got[1].data.find("toolbar_space"), std::string::npos);
}

}  // namespace
}  // namespace vellorin::shell
