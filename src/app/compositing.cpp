/*
 * Keeps the overlay window shown only while a compositor puts windows together, and says on
 * standard error when there is none. show_overlay_if_composited is for the first showing.
 * follow_compositing registers a handler that passes each change to compositing_news and then,
 * unless the session composites on its own, shows the overlay and raises the toolbar, or hides it.
 */
#include "app/compositing.hpp"

#include <cstdio>

#include "overlay/compositor_notice.hpp"
#include "toolbar/toolbar.hpp"

namespace vellorin {
namespace {

void say_no_compositor() {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(kNoCompositorNote.size()), kNoCompositorNote.data());
  std::fflush(stderr);
}

void on_compositing_changed(shell::App& app, const platform::Capabilities& session, bool composited) {
  compositing_news(app, session, composited);
  // Where the session's own compositor puts every window together (a Wayland session), the
  // overlay is mapped by its mode (overlay/session.hpp).
  if (session.session_composites) return;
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
    // No compositor is not an error: the overlay simply stays unshown.
    return {};
  }
  return overlay.show();
}

void follow_compositing(shell::App& app, const platform::Capabilities& session) {
  app.on_compositing_changed(
      [session](shell::App& app, bool composited) { on_compositing_changed(app, session, composited); });
}

}  // namespace vellorin
