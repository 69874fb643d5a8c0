#include "app/compositing.hpp"

#include <cstdio>

#include "overlay/compositor_notice.hpp"
#include "overlay/session.hpp"
#include "toolbar/toolbar.hpp"

namespace vellorin {
namespace {

void say_no_compositor() {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(kNoCompositorNote.size()), kNoCompositorNote.data());
  std::fflush(stderr);
}

void on_compositing_changed(shell::App& app, bool composited) {
  compositing_news(app, composited);
  // In a Wayland session the Wayland compositor puts every window together, and the overlay
  // is mapped by its mode (overlay/session.hpp).
  if (wayland_session()) return;
  shell::Window* overlay = app.get_window("overlay");
  if (overlay == nullptr) return;
  if (composited) {
    (void)overlay->show();
    raise_toolbar_now(app);
  } else {
    say_no_compositor();
    (void)overlay->hide();
  }
}

}  // namespace

shell::Status show_overlay_if_composited(shell::App& app, shell::Window& overlay) {
  if (!app.compositing()) {
    say_no_compositor();
    return {};
  }
  return overlay.show();
}

void follow_compositing(shell::App& app) { app.on_compositing_changed(on_compositing_changed); }

}  // namespace vellorin
