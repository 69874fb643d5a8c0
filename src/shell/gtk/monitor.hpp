#pragma once
// A GDK monitor as the shell describes one (physical pixels), for the windows and their window
// system. Main thread.

#include <gdk/gdk.h>

#include <algorithm>
#include <cstdint>

#include "shell/shell.hpp"

namespace vellorin::shell::gtk {

inline Monitor to_monitor(GdkMonitor* m, GdkMonitor* primary) {
  GdkRectangle r{};
  gdk_monitor_get_geometry(m, &r);
  int scale = std::max(1, gdk_monitor_get_scale_factor(m));
  Monitor out;
  const char* model = gdk_monitor_get_model(m);
  out.name = model != nullptr ? model : "";
  out.position = {r.x * scale, r.y * scale};
  out.size = {static_cast<std::uint32_t>(std::max(0, r.width) * scale),
              static_cast<std::uint32_t>(std::max(0, r.height) * scale)};
  out.scale_factor = scale;
  out.primary = m == primary;
  return out;
}

}  // namespace vellorin::shell::gtk
