#include "shell/gtk/x11/placement.hpp"

namespace vellorin::shell::gtk::x11 {

// A window manager places a window that is mapped again as it places a new one (openbox in
// the screen's corner, xfwm4 in its middle), and GTK sends the window's position along with
// the map only after a move of its own: so the last known place is asked for again before
// the window is mapped, which sets the position hint that window managers keep to. GTK keeps
// the size it was last asked for.
std::optional<PhysicalPosition> Placement::showing() {
  if (!placed_) return std::nullopt;  // never placed: the window manager chooses
  shown_at_ = position_;
  shown_at_asked_again_ = false;
  return position_;
}

// Once the window is on the screen: if the window manager did not put it where it was asked
// to, it is asked again (the configuration that follows tells whether it listened).
std::optional<PhysicalPosition> Placement::mapped(std::optional<PhysicalPosition> now) {
  if (!shown_at_ || !now) return std::nullopt;
  if (*now == *shown_at_) {
    shown_at_.reset();
    return std::nullopt;
  }
  return *shown_at_;
}

void Placement::moved_to(PhysicalPosition target, bool shown, PhysicalPosition now) {
  position_ = target;
  placed_ = true;
  move_again_.reset();
  shown_at_.reset();
  if (!shown) return;
  if (now != target) pending_position_ = target;
  last_move_ = target;
}

// GTK sends a move at once and a new size later: a window manager that keeps windows inside
// the screen (mutter, metacity, kwin) cuts short a move that the old size does not fit, as
// when a window near the screen's right edge moves right as it narrows. So a move asked for
// just before a resize is asked for again once the new size is in place.
void Placement::resized_to(PhysicalSize target, bool shown, PhysicalSize now) {
  size_ = target;
  if (!shown) return;
  if (now != target) pending_size_ = target;
  move_again_.reset();
  if (last_move_) move_again_ = MoveAgain{*last_move_, target};
  last_move_.reset();
}

Placement::Answer Placement::configured(PhysicalPosition pos, PhysicalSize size) {
  Answer answer;
  // A window shown again somewhere else than where it was put back is moved there once more;
  // the place it was passed through is not reported. A second refusal is the window
  // manager's last word (one that keeps windows inside the screen, say).
  bool misplaced = false;
  if (shown_at_) {
    if (pos != *shown_at_ && !shown_at_asked_again_) {
      shown_at_asked_again_ = true;
      misplaced = true;
      answer.ask_again = *shown_at_;
    } else {
      shown_at_.reset();
    }
  }
  // GTK sends a move at once and the new size asked with it later (resized_to): the window
  // manager's answer to the move still has the old size, and the new one stays on its way. Who
  // asks for the window's size meanwhile (the toolbar's free room at its moved event) gets the
  // size it is about to have, not the old one with the new place.
  const bool resize_on_its_way = move_again_ && pending_size_ && move_again_->size != size;
  size_ = size;
  placed_ = true;
  if (misplaced) {
    pending_position_ = *shown_at_;
  } else {
    position_ = pos;
    pending_position_.reset();
  }
  if (!resize_on_its_way) pending_size_.reset();
  last_move_.reset();  // answered: a resize from now on follows no move
  if (move_again_ && move_again_->size == size) {
    if (move_again_->position != pos) {
      answer.move_again = move_again_->position;
      pending_position_ = move_again_->position;
    }
    move_again_.reset();
  }
  if (!misplaced && reported_position_ != pos) {
    reported_position_ = pos;
    answer.moved = pos;
  }
  if (reported_size_ != size) {
    reported_size_ = size;
    answer.resized = size;
  }
  answer.at_rest = !misplaced && !shown_at_ && !move_again_;
  return answer;
}

}  // namespace vellorin::shell::gtk::x11
