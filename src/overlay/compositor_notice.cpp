/*
 * Ties the desktop notification to the periods without a compositing manager through one flag kept
 * in the app's managed state: notify_no_compositor sets it when it shows the notification, and
 * compositing_news clears it and withdraws the notification once compositing is back.
 */
#include "overlay/compositor_notice.hpp"

namespace vellorin {
namespace {

// Whether the notification is shown since the program last found no compositing manager.
struct CompositorNotice {
  bool shown = false;
};

CompositorNotice& notice(shell::App& app) {
  app.managed().emplace<CompositorNotice>();  // once; later calls find it
  return *app.state<CompositorNotice>();
}

}  // namespace

bool overlay_composited(shell::App& app, const platform::Capabilities& session) {
  return session.session_composites || app.compositing();
}

void notify_no_compositor(shell::App& app, const platform::Capabilities& session, const std::string& summary,
                          const std::string& body) {
  CompositorNotice& n = notice(app);
  // Already composited, or already shown during this period: nothing more is shown.
  if (overlay_composited(app, session) || n.shown) return;
  n.shown = true;
  app.show_notice(summary, body);
}

void compositing_news(shell::App& app, const platform::Capabilities& session, bool composited) {
  // A session that composites by itself counts as composited whatever the caller reports, so the
  // pages never hear false there.
  composited = composited || session.session_composites;
  (void)app.emit(kCompositingEvent, composited ? "true" : "false");
  CompositorNotice& n = notice(app);
  // The event goes out on every call, even without a change; the withdrawal happens only when a
  // shown notification meets compositing.
  if (!composited || !n.shown) return;
  n.shown = false;
  app.withdraw_notice();
}

}  // namespace vellorin
