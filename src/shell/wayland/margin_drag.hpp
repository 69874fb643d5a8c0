#pragma once
// A layer surface dragged by the pointer. The compositor places a layer surface by its margins,
// and sends the pointer's position relative to the surface where it has it at that moment: a
// compositor that applies new margins late (sway does, at the surface's next commit) keeps
// sending positions relative to the old place meanwhile. Taken as relative to the new one, each
// such position moves the surface by the last step once more, and the surface runs away from
// the pointer.
//
// Compositors differ here: KWin sends each position relative to the surface where it is when it
// sends it; sway, while the button that began the drag is held, relative to where the surface
// was at the press, whatever it did since (`from_press`).
//
// So one change of the margins is on its way at a time, and the shell tells the drag when the
// compositor has it (a round trip after the commit that carried it, in the order of the input
// events): every position before that is relative to the margins in force before, every one
// after it to the new ones. Positions that come meanwhile are kept, the last one is asked for
// next. Logical pixels throughout.

#include <optional>

namespace vellorin::shell::wayland {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

class MarginDrag {
 public:
  // The drag starts with the pointer at `pointer` in the surface, the surface at `margins`.
  MarginDrag(Point pointer, Point margins, bool from_press = false)
      : grip_(pointer), start_(margins), margins_(margins), from_press_(from_press) {}

  // The pointer is at `pointer` in the surface, as the compositor placed it when it sent the
  // position. The margins to ask for now, if any (nothing while a change is on its way).
  std::optional<Point> moved(Point pointer) {
    const Point base = from_press_ ? start_ : margins_;
    const Point wanted{base.x + pointer.x - grip_.x, base.y + pointer.y - grip_.y};
    if (asked_) {
      next_ = wanted;
      return std::nullopt;
    }
    if (wanted == margins_) return std::nullopt;
    asked_ = wanted;
    return wanted;
  }

  // The compositor has the margins last asked for. The margins to ask for next, if any.
  std::optional<Point> applied() {
    if (!asked_) return std::nullopt;
    margins_ = *asked_;
    asked_.reset();
    if (!next_) return std::nullopt;
    const Point next = *next_;
    next_.reset();
    if (next == margins_) return std::nullopt;
    asked_ = next;
    return next;
  }

  // The margins the compositor has.
  Point margins() const { return margins_; }
  // A change of the margins is on its way.
  bool on_its_way() const { return asked_.has_value(); }

 private:
  Point grip_;
  Point start_;
  Point margins_;
  bool from_press_;
  std::optional<Point> asked_;
  std::optional<Point> next_;
};

}  // namespace vellorin::shell::wayland
