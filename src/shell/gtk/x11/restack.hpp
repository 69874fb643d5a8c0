#pragma once
// The stacking decisions of the X11 window system, apart from the X calls that carry them out,
// so that a recorded stacking order (and a window manager's answers to the restacks) can drive
// them (tests/unit/shell_x11).

#include <cstdint>
#include <optional>
#include <vector>

namespace vellorin::shell::gtk::x11 {

// A child of the root window: a window that is not managed (override-redirect), a window
// manager's frame round a managed window, or a managed window without a frame.
struct TopLevel {
  std::uint64_t id = 0;
  bool viewable = false;
  bool unmanaged = false;
};

// One of the program's windows that no window manager manages, and whether it is to be kept above
// every managed window (its always-on-top setting).
struct Unmanaged {
  std::uint64_t id = 0;
  bool kept_above = true;
};

// Stack `window` directly above (else below) `sibling`.
struct Restack {
  std::uint64_t window = 0;
  std::uint64_t sibling = 0;
  bool above = true;
  bool operator==(const Restack&) const = default;
};

// What puts the program's unmanaged windows back where they belong in `stack` (the root's
// children from the bottom up, from the lowest of ours on): `ours` in their order from the lowest
// up (a window above the one it is transient for), directly above one another, above every shown
// managed window that is above the lowest one kept above, and directly below the lowest of the
// program's shown dialogs (`dialogs`, by their frames). Nothing when they are there already, or
// when one of them is not on the screen yet.
std::vector<Restack> unmanaged_restacks(const std::vector<TopLevel>& stack, const std::vector<Unmanaged>& ours,
                                        const std::vector<std::uint64_t>& dialogs);

// The program's windows below its dialogs, where the window manager lets them lie there: a window
// manager may raise every unmanaged window above the windows it manages again whatever the
// program restacks (a compositing metacity does). Once it has put a dialog back beneath them after
// they were put below it a few times, the program's windows that the dialog would lie beneath give
// way to it (leave the screen) until no dialog is shown any more.
class DialogGiveWay {
 public:
  // Whether the program shows a dialog now: none, and it starts over.
  void dialogs_shown(bool any);
  // Whether the windows that a dialog would lie beneath are to give way to it.
  bool giving_way() const { return kept_below_; }
  // The windows are found above `dialog`, the lowest dialog shown: true when they are to be put
  // below it now; false when they were put below it a few times already and the window manager
  // put them back above it each time (from now on they give way, and are to be looked at again).
  bool restack_below(std::uint64_t dialog);

 private:
  std::uint64_t restacked_ = 0;  // the dialog (its frame) they were last put below
  int tries_ = 0;                // how often
  bool kept_below_ = false;
};

// A window manager that answers every restack with one of its own gets a few restacks a second,
// not an endless exchange: the rest wait for the next second.
class RestackBudget {
 public:
  explicit RestackBudget(int per_second) : per_second_(per_second) {}
  // Whether a restack may go now (monotonic microseconds); takes it from the budget.
  bool take(std::int64_t now_us);
  // Once take said no: in how many milliseconds the next second begins.
  std::int64_t wait_ms(std::int64_t now_us) const;

 private:
  int per_second_;
  std::int64_t second_us_ = 0;
  int this_second_ = 0;
};

// A managed window kept above the window it is transient for: raised again whenever the window
// manager's stacking puts it below, a few times in a row at most (one that answers every restack
// with its own order gets no endless exchange), and again once it has been seen above.
class TransientRepair {
 public:
  // The window manager's new stacking, and whether it has the window below its parent (none when
  // it does not say): true when the window is to be raised.
  bool stacking(std::optional<bool> below);
  // The parent was shown again: the tries start over.
  void reset() { restacks_ = 0; }

 private:
  int restacks_ = 0;
};

}  // namespace vellorin::shell::gtk::x11
