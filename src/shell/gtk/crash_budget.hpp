#pragma once
// How often a page is brought back after its web process ended abnormally: each crash loads
// the page again after a pause, up to kReloads times; the count starts afresh once the page
// has run for the renewal period without a crash. A crash past that means the page cannot be
// brought back. No GTK here, so that the rule is tested on its own.

#include <chrono>

namespace vellorin::shell::gtk {

class CrashBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kReloads = 3;
  static constexpr std::chrono::milliseconds kDefaultRenewal{60'000};
  // Between the crash and the new load: a page that takes its new process down at once does
  // not spin the machine through its reloads.
  static constexpr std::chrono::milliseconds kPause{300};

  explicit CrashBudget(std::chrono::milliseconds renewal = kDefaultRenewal) : renewal_(renewal) {}

  // A crash at `now`. True: load the page again (after kPause). False: the budget is spent.
  bool crashed(Clock::time_point now) {
    if (crashes_ > 0 && now - last_ >= renewal_) crashes_ = 0;
    last_ = now;
    return ++crashes_ <= kReloads;
  }
  // Crashes since the count last started afresh.
  int crashes() const { return crashes_; }
  std::chrono::milliseconds renewal() const { return renewal_; }

 private:
  std::chrono::milliseconds renewal_;
  int crashes_ = 0;
  Clock::time_point last_{};
};

}  // namespace vellorin::shell::gtk
