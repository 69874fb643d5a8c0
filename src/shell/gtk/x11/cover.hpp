#pragma once
// A window given the whole rectangle of a monitor (the overlay) covers all of it, the room that
// panels reserve included: the decisions behind it, apart from the X calls that carry them out,
// so that a recorded sequence (a panel that starts after the window, a window manager that moves
// the window out of its room, the monitors changing) can drive them (tests/unit/shell_x11).
//
// Some window managers keep windows out of a panel's room all the same: xfwm4 moves one that
// starts in a top panel's strut below the panel as it maps it, mutter and kwin move it there when
// a top panel starts (or starts again) after it. What every window manager lets cover a whole
// monitor, panels included, is a fullscreen window; so a window that was moved off the monitor it
// was fitted to, to the corner of that monitor's work area, is asked to be that monitor's
// fullscreen window. Only then: a fullscreen window changes layers with the focus under some
// window managers, and the ones that leave the window where it was asked need no such change.

#include <optional>
#include <vector>

#include "shell/shell.hpp"

namespace vellorin::shell::gtk::x11 {

// A monitor and the top-left corner of its work area (what the panels leave), physical pixels.
struct MonitorArea {
  Monitor whole;
  PhysicalPosition work_area_corner;
};

class Cover {
 public:
  // The monitor (an index into the monitors) whose whole rectangle the window was given, and
  // whether the window manager was asked to keep it there as that monitor's fullscreen window.
  std::optional<int> fitted() const { return fitted_; }
  bool covering() const { return covering_; }

  // Before each move or resize that the program asks for, with the rectangle the window is to
  // have: a window given a monitor's rectangle is fitted to that monitor, one given another
  // rectangle no longer is, and leaves fullscreen before it is moved or resized (a window manager
  // moves and resizes no fullscreen window). A move to the monitor's corner keeps the fit: the
  // resize to the monitor's size is still to come. True: the window is to leave fullscreen.
  bool refit(const std::vector<Monitor>& monitors, PhysicalPosition position, PhysicalSize size, bool moving);
  // The window manager put the window at `position` with `size`, and nothing the program asked
  // for is on its way; `monitor` is the fitted monitor as it is now. True: the window is to be
  // the fitted monitor's fullscreen window from now on.
  bool keep_over(const std::optional<MonitorArea>& monitor, PhysicalPosition position, PhysicalSize size);
  // The monitors changed; `monitor` is the fitted one as it is now, `position` and `size` the
  // window's. The window is fitted to it no longer unless it still has its rectangle. True: the
  // window is to leave fullscreen.
  bool monitors_changed(const std::optional<Monitor>& monitor, PhysicalPosition position, PhysicalSize size);
  // The window is to leave fullscreen (shown again): true when it is one now.
  bool uncover();

 private:
  std::optional<int> fitted_;
  bool covering_ = false;
};

}  // namespace vellorin::shell::gtk::x11
