#include "shell/gtk/x11/cover.hpp"

namespace vellorin::shell::gtk::x11 {

bool Cover::refit(const std::vector<Monitor>& monitors, PhysicalPosition position, PhysicalSize size, bool moving) {
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (monitors[i].position == position && monitors[i].size == size) {
      fitted_ = static_cast<int>(i);
      return false;
    }
  }
  if (!fitted_) return false;
  const auto at = static_cast<std::size_t>(*fitted_);
  if (moving && at < monitors.size() && monitors[at].position == position) return false;
  fitted_.reset();
  return uncover();
}

bool Cover::keep_over(const std::optional<MonitorArea>& monitor, PhysicalPosition position, PhysicalSize size) {
  if (!fitted_ || covering_ || !monitor) return false;
  // Only a window moved off the monitor's corner with the size it was given (another size is a
  // resize of its own still on the way), to the corner of the monitor's work area: out of a
  // panel's room. One that the user or a pager moved elsewhere stays where it was put.
  if (size != monitor->whole.size || position == monitor->whole.position) return false;
  if (position != monitor->work_area_corner) return false;
  covering_ = true;
  return true;
}

// The monitor the window was fitted to may be another one now, or have another rectangle:
// then the window is fitted to it no longer, and the window manager is not to keep it as that
// monitor's fullscreen window (whose place the window manager alone decides). The program
// gives it a monitor's rectangle again (refit).
bool Cover::monitors_changed(const std::optional<Monitor>& monitor, PhysicalPosition position, PhysicalSize size) {
  if (!fitted_) return false;
  if (monitor && monitor->position == position && monitor->size == size) return false;
  fitted_.reset();
  return uncover();
}

bool Cover::uncover() {
  if (!covering_) return false;
  covering_ = false;
  return true;
}

}  // namespace vellorin::shell::gtk::x11
