#pragma once
// Where a window is, as the program asked and as the window manager answered: the decisions of
// the X11 window's placement, apart from the X calls that carry them out, so that a recorded
// sequence of requests and answers can drive them (tests/unit/shell_x11).
//
// Window managers answer a request in their own time and in their own way: a move comes back
// with the old size while the new size is on its way, a window shown again is put somewhere
// else, a move that the old size does not fit is cut short. The window keeps what it asked for
// as "pending" until an answer says it has it, reports each new place and size once, and asks
// again where a window manager is known to need it.

#include <optional>

#include "shell/shell.hpp"

namespace vellorin::shell::gtk::x11 {

class Placement {
 public:
  // `placed`: the position is the window's own (its definition gives one), else the window
  // manager chooses where it first goes.
  Placement(PhysicalPosition position, PhysicalSize size, bool placed)
      : position_(position), size_(size), placed_(placed) {}

  // What the window was last known to be at, or asked to be at (physical).
  PhysicalPosition position() const { return position_; }
  PhysicalSize size() const { return size_; }
  // What was asked for and not yet answered.
  const std::optional<PhysicalPosition>& pending_position() const { return pending_position_; }
  const std::optional<PhysicalSize>& pending_size() const { return pending_size_; }
  // Where the window manager last said the window is, else where it was last known to be.
  PhysicalPosition heard_position() const { return reported_position_.value_or(position_); }
  // No move or resize is on its way.
  bool settled() const { return !pending_position_ && !pending_size_ && !move_again_; }

  // The window is about to be mapped from hidden: where it is to be asked to go first (where it
  // was), if anywhere.
  std::optional<PhysicalPosition> showing();
  void hidden() { shown_at_.reset(); }
  // Shown again and not yet seen where it was put back.
  bool showing_again() const { return shown_at_.has_value(); }
  // The window is on the screen, at `now` where that is known: where to ask it to go once more.
  std::optional<PhysicalPosition> mapped(std::optional<PhysicalPosition> now);
  // The user drags it: from now on the user places it.
  void dragged() { shown_at_.reset(); }

  // The program asked for `target`; `shown`: the window is mapped, and `now` is where it is now
  // (pending or on the screen).
  void moved_to(PhysicalPosition target, bool shown, PhysicalPosition now);
  // The program asked for `target`; `now` is the size the window has now (pending or on the
  // screen), read only when `shown`.
  void resized_to(PhysicalSize target, bool shown, PhysicalSize now);

  // The window manager's answer: the window is at `position` with `size`.
  struct Answer {
    // Ask for this place again at once (the window went elsewhere than it was put back).
    std::optional<PhysicalPosition> ask_again;
    // Ask for this place again: a move cut short before the resize that followed it was done.
    std::optional<PhysicalPosition> move_again;
    // Report these, each once.
    std::optional<PhysicalPosition> moved;
    std::optional<PhysicalSize> resized;
    // Where the window is now is what was asked for: nothing more is to come of the program's
    // own requests, and a window manager's own move (out of a panel's room) may be seen as one.
    bool at_rest = false;
  };
  Answer configured(PhysicalPosition position, PhysicalSize size);

 private:
  PhysicalPosition position_;
  PhysicalSize size_;
  std::optional<PhysicalPosition> pending_position_;
  std::optional<PhysicalSize> pending_size_;
  std::optional<PhysicalPosition> reported_position_;
  std::optional<PhysicalSize> reported_size_;
  // The position is the window's own (given, set, or where it was while shown): it goes
  // back there when it is shown again.
  bool placed_ = false;
  // The last move asked for while shown, until the window system answers or a resize
  // follows; and a move that is asked for again once a resize that followed it is done.
  std::optional<PhysicalPosition> last_move_;
  struct MoveAgain {
    PhysicalPosition position;
    PhysicalSize size;
  };
  std::optional<MoveAgain> move_again_;
  // Where a window that is shown again was put back, until the window system has it there.
  // A window manager now and then maps it at a place of its own choosing all the same (kwin
  // in the screen's corner): it is then asked once more.
  std::optional<PhysicalPosition> shown_at_;
  bool shown_at_asked_again_ = false;
};

}  // namespace vellorin::shell::gtk::x11
