#pragma once
// The display on X11, spoken to through XCB on a connection of the calling thread's own
// (opened on its first use, kept for the thread's life, opened again when it broke). XCB
// reports each request's error to the request itself, so nothing here depends on a
// process-wide error handler or can end the process when the connection is lost.
//
// How the steps are carried out:
// - the primary monitor: RandR's monitor marked primary, else its first one, else the whole
//   root window. Every coordinate is the root window's minus that monitor's corner, and the
//   screen size is that monitor's size;
// - open_screen: the thread's connection; create_image: a MIT-SHM segment attached to the
//   server (plain GetImage replies where the server has no MIT-SHM or cannot attach it, or no
//   segment can be had); copy: ShmGetImage of the root window, which shows what the
//   compositing manager shows;
// - top_levels: the root window's children from the top of the stack down, each with its
//   client (the descendant that bears WM_STATE, so the program's own windows are recognised
//   inside a window manager's frame); visible: the frame and the client are viewable (an
//   InputOnly window never is); minimised: _NET_WM_STATE_HIDDEN or an iconic WM_STATE;
//   cloaked: never; window_rect: the frame's geometry with its border; frame_bounds: that
//   less the client's _GTK_FRAME_EXTENTS (none without them);
// - open_window: needs a compositing manager (the owner of _NET_WM_CM_S<screen>; without one,
//   redirecting a window would make it lose its content) and redirects the frame through
//   XComposite; render: names the frame's pixmap; copy: ShmGetImage of that pixmap;
// - foreground: the root window's _NET_ACTIVE_WINDOW;
// - monitors: RandR's monitors in its order; capture_monitor: ShmGetImage of the root window.
//
// Each object releases its segments, pixmaps and redirections when destroyed. An object is
// for the thread that made it.

#include <optional>

#include "platform/capture.hpp"

namespace vellorin::platform::x11 {

class X11Display final : public Display {
 public:
  X11Display();
  ~X11Display() override;

  ScreenSize screen_size() override;
  std::unique_ptr<ScreenSource> open_screen() override;
  std::vector<TopLevel> top_levels() override;
  std::optional<Rect> window_rect(const TopLevel& window) override;
  std::optional<Rect> frame_bounds(const TopLevel& window) override;
  std::unique_ptr<WindowRender> open_window(const TopLevel& window) override;
  std::optional<WindowId> foreground() override;
  std::expected<std::vector<MonitorInfo>, std::string> monitors() override;
  std::expected<bool, std::string> is_primary(const MonitorInfo& monitor) override;
  std::expected<RgbaImage, std::string> capture_monitor(const MonitorInfo& monitor) override;

 private:
  // The primary monitor's rectangle on the root window (read once per object); none
  // without a connection.
  std::optional<Rect> primary();
  std::optional<Rect> primary_;
  bool primary_read_ = false;
};

}  // namespace vellorin::platform::x11
