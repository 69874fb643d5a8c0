#include "shell/gtk/x11/restack.hpp"

#include <algorithm>

namespace vellorin::shell::gtk::x11 {

std::vector<Restack> unmanaged_restacks(const std::vector<TopLevel>& stack, const std::vector<Unmanaged>& ours,
                                        const std::vector<std::uint64_t>& dialogs) {
  if (ours.empty()) return {};
  auto at = [&](std::uint64_t id) -> int {
    for (std::size_t i = 0; i < stack.size(); ++i)
      if (stack[i].id == id) return static_cast<int>(i);
    return -1;  // below the lowest of ours, or gone
  };
  std::vector<int> places;
  for (const Unmanaged& w : ours) places.push_back(at(w.id));
  if (std::any_of(places.begin(), places.end(), [](int p) { return p < 0; })) return {};  // not on the screen yet

  bool wrong = !std::is_sorted(places.begin(), places.end()) ||
               std::adjacent_find(places.begin(), places.end()) != places.end();
  // The lowest dialog; one below the program's windows counts as below all of them.
  int lowest_dialog = -1;
  std::uint64_t lowest_dialog_id = 0;
  for (std::uint64_t d : dialogs) {
    const int p = at(d);
    if (lowest_dialog_id == 0 || p < lowest_dialog) {
      lowest_dialog = p;
      lowest_dialog_id = d;
    }
  }
  if (lowest_dialog_id != 0 && lowest_dialog < places.back()) wrong = true;
  // The topmost managed window above the lowest window of ours that is to be kept above others
  // (and below the dialogs).
  int lowest_held = -1;
  for (std::size_t k = 0; k < ours.size(); ++k) {
    if (ours[k].kept_above && (lowest_held < 0 || places[k] < lowest_held)) lowest_held = places[k];
  }
  std::uint64_t topmost_managed = 0;
  if (lowest_held >= 0) {
    const int limit = lowest_dialog_id != 0 ? lowest_dialog : static_cast<int>(stack.size());
    for (int i = lowest_held + 1; i < limit; ++i) {
      const auto& t = stack[static_cast<std::size_t>(i)];
      if (!t.viewable || t.unmanaged || std::find(dialogs.begin(), dialogs.end(), t.id) != dialogs.end()) continue;
      topmost_managed = t.id;
      wrong = true;
    }
  }
  if (!wrong) return {};

  std::vector<Restack> plan;
  if (lowest_dialog_id != 0) {
    plan.push_back({ours.back().id, lowest_dialog_id, false});
    for (std::size_t k = ours.size() - 1; k > 0; --k) plan.push_back({ours[k - 1].id, ours[k].id, false});
    return plan;
  }
  if (topmost_managed != 0) plan.push_back({ours.front().id, topmost_managed, true});
  for (std::size_t k = 1; k < ours.size(); ++k) plan.push_back({ours[k].id, ours[k - 1].id, true});
  return plan;
}

void DialogGiveWay::dialogs_shown(bool any) {
  if (any) return;
  restacked_ = 0;
  kept_below_ = false;
}

bool DialogGiveWay::restack_below(std::uint64_t dialog) {
  // Put below it a few times already, and beneath it again: the window manager keeps it there.
  // (metacity answers every restack at once; mutter, with a panel on the screen, lifted a dialog
  // just above the windows it manages once more while it settled, and the next restack held.)
  constexpr int kTries = 4;
  if (restacked_ != dialog) {
    restacked_ = dialog;
    tries_ = 0;
  }
  if (!kept_below_ && ++tries_ > kTries) {
    kept_below_ = true;
    return false;
  }
  return true;
}

bool RestackBudget::take(std::int64_t now_us) {
  constexpr std::int64_t kSecondUs = 1'000'000;
  if (now_us - second_us_ > kSecondUs) {
    second_us_ = now_us;
    this_second_ = 0;
  }
  return ++this_second_ <= per_second_;
}

std::int64_t RestackBudget::wait_ms(std::int64_t now_us) const { return (second_us_ + 1'000'000 - now_us) / 1000 + 1; }

bool TransientRepair::stacking(std::optional<bool> below) {
  constexpr int kMostRestacks = 3;
  if (!below) return false;
  if (!*below) {
    restacks_ = 0;
    return false;
  }
  if (restacks_ >= kMostRestacks) return false;
  ++restacks_;
  return true;
}

}  // namespace vellorin::shell::gtk::x11
