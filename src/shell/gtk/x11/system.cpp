// The X11 window system: the windows it holds, the root window's news, the pointer, the key
// grabs, and the choice of a window system for GDK's display.

#include "shell/gtk/x11/system.hpp"

#include <algorithm>

#include "shell/gtk/wayland/system.hpp"
#include "shell/gtk/x11/focus.hpp"
#include "shell/gtk/x11/shortcuts.hpp"
#include "shell/gtk/x11/stacking.hpp"
#include "shell/gtk/x11/x11.hpp"
#include "shell/wayland/layer.hpp"

namespace vellorin::shell::gtk {

Result<std::unique_ptr<WindowSystem>> make_window_system(GdkDisplay* display, void (*lost)(const char*)) {
  if (shell::wayland::is_wayland(display)) return wayland::make_layer_window_system(display);
  if (!x11::is_x11(display)) return fail("an X11 display is needed");
  x11::on_display_lost(lost);
  return std::unique_ptr<WindowSystem>(std::make_unique<x11::X11WindowSystem>(display));
}

}  // namespace vellorin::shell::gtk

namespace vellorin::shell::gtk::x11 {

// The root window's news reach every window: a new work area (a panel came, went or changed),
// a new stacking order of the managed windows, and any change among the root's children (for
// the windows that no window manager manages). The watches stay for the process's life, as the
// window system does.
X11WindowSystem::X11WindowSystem(GdkDisplay* display) : display_(display) {
  watch_work_area(
      display_,
      [](void* self) {
        for (X11Window* w : static_cast<X11WindowSystem*>(self)->windows_) w->work_area_changed();
      },
      this);
  watch_stacking(
      display_,
      [](void* self) {
        for (X11Window* w : static_cast<X11WindowSystem*>(self)->windows_) w->stacking_changed();
      },
      this);
  watch_top_levels(display_, [](void* self) { static_cast<X11WindowSystem*>(self)->restack_soon(); }, this);
}

X11WindowSystem::~X11WindowSystem() {
  if (restack_idle_ != 0) g_source_remove(restack_idle_);
  if (restack_later_ != 0) g_source_remove(restack_later_);
}

std::unique_ptr<SystemWindow> X11WindowSystem::adopt(WindowHost& window) {
  auto made = std::make_unique<X11Window>(*this, window);
  windows_.push_back(made.get());
  return made;
}

void X11WindowSystem::forget(X11Window* window) { std::erase(windows_, window); }

X11Window* X11WindowSystem::find(std::uint64_t serial) const {
  for (X11Window* w : windows_) {
    if (w->serial() == serial) return w;
  }
  return nullptr;
}

std::optional<PhysicalPosition> X11WindowSystem::pointer_position() { return x11::pointer_position(display_); }

GlobalShortcutService& X11WindowSystem::shortcuts(std::function<void(const Shortcut&, ShortcutState)> on_event) {
  if (!shortcuts_) shortcuts_ = std::make_unique<X11ShortcutService>(std::move(on_event));
  return *shortcuts_;
}

std::optional<std::size_t> X11WindowSystem::stacked_highest(const std::vector<std::uint64_t>& windows) {
  GdkScreen* screen = gdk_display_get_default_screen(display_);
  if (screen == nullptr) return std::nullopt;
  return x11::stacked_highest(screen, windows);
}

void X11WindowSystem::activate(GtkWindow* window) {
  if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window))) x11::activate(gw);
}

}  // namespace vellorin::shell::gtk::x11
