// The crash budget of a page: reloads while crashes are rare, gives up when they come fast.

#include "shell/gtk/crash_budget.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vellorin::shell::gtk {
namespace {

using namespace std::chrono_literals;

TEST(CrashBudget, RenewsOnceThePageHasRunAWhileAndGivesUpOnQuickCrashes) {
  struct Case {
    const char* what;
    std::vector<std::chrono::milliseconds> at;  // when each crash comes
    std::vector<bool> reload;                   // the answer to each
  } cases[] = {
      {"three quick crashes are reloaded, the fourth is not", {0ms, 1s, 2s, 3s}, {true, true, true, false}},
      {"a minute apart, every crash is reloaded", {0s, 60s, 120s, 180s, 240s, 300s}, {true, true, true, true, true, true}},
      {"the count starts afresh after a quiet minute", {0s, 1s, 2s, 62s, 63s, 64s, 65s},
       {true, true, true, true, true, true, false}},
      {"just short of the minute counts as quick", {0s, 20s, 40s, 40s + 59999ms}, {true, true, true, false}},
      {"a spent budget stays spent while the crashes go on", {0s, 1s, 2s, 3s, 4s}, {true, true, true, false, false}},
  };
  // The default budget allows three reloads; a crash a full minute after the one before renews it,
  // e.g. 62s after 2s starts the count again at one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CrashBudget budget;
    const auto start = CrashBudget::Clock::now();
    // Every crash time is an offset from one start, so no real time passes and each answer depends
    // only on the gaps.
    for (std::size_t i = 0; i < c.at.size(); ++i) EXPECT_EQ(budget.crashed(start + c.at[i]), c.reload[i]) << i;
  }
}

TEST(CrashBudget, TheRenewalPeriodIsItsOwn) {
  CrashBudget budget(200ms);
  const auto start = CrashBudget::Clock::now();
  // Every 250 ms gap exceeds the 200 ms period, so each crash renews the budget and the count
  // stays at one.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(budget.crashed(start + i * 250ms)) << i;
  EXPECT_EQ(budget.crashes(), 1);
  EXPECT_TRUE(budget.crashed(start + 2600ms));
  EXPECT_TRUE(budget.crashed(start + 2700ms));
  EXPECT_TRUE(budget.crashed(start + 2750ms));
  // 2600 ms is 350 ms after 2250 ms and renews; 2700 and 2750 follow within 200 ms, so 2790 is the
  // fourth quick crash and is refused.
  EXPECT_FALSE(budget.crashed(start + 2790ms));
  EXPECT_EQ(budget.crashes(), 4);
}

}  // namespace
}  // namespace vellorin::shell::gtk
