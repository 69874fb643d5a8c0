// The stacking decisions against recorded stacking orders: a window manager that lifts a managed
// window above the program's unmanaged ones, or puts the toolbar below the overlay again after
// every restack, a dialog of the program's own, another program's menu.

#include "shell/gtk/x11/restack.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vellorin::shell::gtk::x11 {
namespace {

constexpr std::uint64_t kOverlay = 1, kToolbar = 2, kEditor = 10, kShow = 11, kDialog = 20, kMenu = 30, kHidden = 40;

TopLevel managed(std::uint64_t id) { return {id, true, false}; }
TopLevel unmanaged(std::uint64_t id) { return {id, true, true}; }

TEST(Restack, TheUnmanagedWindowsGoBackAboveTheManagedOnesInTheirOrder) {
  const std::vector<Unmanaged> ours = {{kOverlay, true}, {kToolbar, true}};
  struct Case {
    const char* what;
    std::vector<TopLevel> stack;  // from the bottom up
    std::vector<std::uint64_t> dialogs;
    std::vector<Restack> plan;
  };
  const std::vector<Case> cases = {
      {"in place", {unmanaged(kOverlay), unmanaged(kToolbar)}, {}, {}},
      {"other programs' menus above stay there", {unmanaged(kOverlay), unmanaged(kToolbar), unmanaged(kMenu)}, {}, {}},
      {"a hidden window above counts for nothing", {unmanaged(kOverlay), unmanaged(kToolbar), {kHidden, false, false}}, {}, {}},
      {"a show activated above them",
       {unmanaged(kOverlay), managed(kEditor), unmanaged(kToolbar), managed(kShow)},
       {},
       {{kOverlay, kShow, true}, {kToolbar, kOverlay, true}}},
      {"the toolbar below the overlay", {unmanaged(kToolbar), unmanaged(kOverlay)}, {}, {{kToolbar, kOverlay, true}}},
      {"below the program's dialog already", {unmanaged(kOverlay), unmanaged(kToolbar), managed(kDialog)}, {kDialog}, {}},
      {"a dialog that went below them",
       {managed(kDialog), unmanaged(kOverlay), unmanaged(kToolbar)},
       {kDialog},
       {{kToolbar, kDialog, false}, {kOverlay, kToolbar, false}}},
      {"a managed window between them and the dialog",
       {unmanaged(kOverlay), unmanaged(kToolbar), managed(kShow), managed(kDialog)},
       {kDialog},
       {{kToolbar, kDialog, false}, {kOverlay, kToolbar, false}}},
      {"one of them not on the screen yet", {unmanaged(kToolbar), managed(kShow)}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(unmanaged_restacks(c.stack, ours, c.dialogs), c.plan);
  }
}

// The overlay lifted out of always-on-top (while the save dialog is open) may lie below a managed
// window; the toolbar, still held above, goes above it.
TEST(Restack, OnlyTheWindowsKeptAboveAreHeldAboveManagedOnes) {
  const std::vector<Unmanaged> ours = {{kOverlay, false}, {kToolbar, true}};
  EXPECT_EQ(unmanaged_restacks({unmanaged(kOverlay), managed(kEditor), unmanaged(kToolbar)}, ours, {}),
            std::vector<Restack>{});
  EXPECT_EQ(unmanaged_restacks({unmanaged(kOverlay), unmanaged(kToolbar), managed(kEditor)}, ours, {}),
            (std::vector<Restack>{{kOverlay, kEditor, true}, {kToolbar, kOverlay, true}}));
}

// A window manager that answers each restack with one of its own: ten restacks in a second, then
// the rest wait for the next second.
TEST(Restack, AWindowManagerThatUndoesEveryRestackGetsTenASecond) {
  const std::vector<Unmanaged> ours = {{kOverlay, true}, {kToolbar, true}};
  const std::vector<TopLevel> undone = {unmanaged(kOverlay), unmanaged(kToolbar), managed(kShow)};
  RestackBudget budget(10);
  std::int64_t now = 5'000'000;
  int restacked = 0;
  for (int answer = 0; answer < 25; ++answer, now += 10'000) {  // an answer every 10 ms
    ASSERT_FALSE(unmanaged_restacks(undone, ours, {}).empty());
    if (budget.take(now)) {
      ++restacked;
    } else {
      EXPECT_GT(budget.wait_ms(now), 0);
      EXPECT_LE(budget.wait_ms(now), 1001);
    }
  }
  EXPECT_EQ(restacked, 10);
  // The next second: ten more.
  EXPECT_TRUE(budget.take(5'000'000 + 1'000'001));
}

// A compositing metacity raises every unmanaged window above the windows it manages again after
// each restack: the windows go below the save dialog a few times, and when they are found above it
// again they give way to it until no dialog is shown.
TEST(Restack, WindowsThatTheWindowManagerKeepsAboveADialogGiveWayToIt) {
  const std::vector<Unmanaged> ours = {{kOverlay, true}, {kToolbar, true}};
  const std::vector<TopLevel> above_dialog = {managed(kDialog), unmanaged(kOverlay), unmanaged(kToolbar)};
  DialogGiveWay give_way;
  give_way.dialogs_shown(true);
  const std::vector<Restack> plan = unmanaged_restacks(above_dialog, ours, {kDialog});
  ASSERT_FALSE(plan.empty());
  EXPECT_EQ(plan.front(), (Restack{kToolbar, kDialog, false}));
  // Found above it again after a restack below it or two is not enough (mutter may lift a dialog
  // once more while it settles).
  for (int n = 1; n <= 4; ++n) {
    EXPECT_TRUE(give_way.restack_below(kDialog)) << n;  // below it
    EXPECT_FALSE(give_way.giving_way()) << n;
  }
  EXPECT_FALSE(give_way.restack_below(kDialog));  // above it again: the window manager's doing
  EXPECT_TRUE(give_way.giving_way());
  // A second dialog is tried once too; the windows keep giving way meanwhile.
  EXPECT_TRUE(give_way.restack_below(kDialog + 1));
  EXPECT_TRUE(give_way.giving_way());
  give_way.dialogs_shown(true);
  EXPECT_TRUE(give_way.giving_way());
  // No dialog any more: back on the screen, and the next dialog starts over.
  give_way.dialogs_shown(false);
  EXPECT_FALSE(give_way.giving_way());
  EXPECT_TRUE(give_way.restack_below(kDialog));
}

// A window manager that lets the windows lie below the dialog is never taken for one that does not.
TEST(Restack, WindowsLeftBelowTheDialogDoNotGiveWay) {
  const std::vector<Unmanaged> ours = {{kOverlay, true}, {kToolbar, true}};
  DialogGiveWay give_way;
  give_way.dialogs_shown(true);
  EXPECT_TRUE(give_way.restack_below(kDialog));
  EXPECT_TRUE(unmanaged_restacks({unmanaged(kOverlay), unmanaged(kToolbar), managed(kDialog)}, ours, {kDialog}).empty());
  EXPECT_FALSE(give_way.giving_way());
}

TEST(Restack, ATransientThatTheWindowManagerKeepsPuttingBelowItsParentIsRaisedThreeTimes) {
  TransientRepair repair;
  std::vector<bool> raised;
  for (int i = 0; i < 5; ++i) raised.push_back(repair.stacking(true));
  EXPECT_EQ(raised, (std::vector<bool>{true, true, true, false, false}));
  // The window manager does not say: nothing, and no fresh tries either.
  EXPECT_FALSE(repair.stacking(std::nullopt));
  EXPECT_FALSE(repair.stacking(true));
  // Seen above its parent once: the tries start over.
  EXPECT_FALSE(repair.stacking(false));
  EXPECT_TRUE(repair.stacking(true));
  // The parent shown again: the same.
  for (int i = 0; i < 3; ++i) repair.stacking(true);
  repair.reset();
  EXPECT_TRUE(repair.stacking(true));
}

}  // namespace
}  // namespace vellorin::shell::gtk::x11
