// The notice while no compositing manager runs: the pages hear of every change, and the desktop
// notification shows once for each time none runs, withdrawn when one starts.

#include "overlay/compositor_notice.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/fake/fake.hpp"

namespace vellorin {
namespace {

using shell::fake::FakeApp;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> compositing_events(const FakeApp& app) {
  std::vector<std::string> out;
  for (const auto& e : app.events())
    if (e.event == kCompositingEvent) out.push_back(e.payload);
  return out;
}

TEST(CompositorNotice, OneNotificationForEachTimeNoneRunsWithdrawnWhenOneStarts) {
  const platform::Capabilities x11;
  FakeApp app;
  app.composited = false;
  EXPECT_FALSE(overlay_composited(app, x11));
  // The page asks at load, and again after a reload: one notification.
  notify_no_compositor(app, x11, "Cannot draw", "No compositing manager");
  notify_no_compositor(app, x11, "Kann nicht zeichnen", "Kein Compositing-Manager");
  EXPECT_THAT(app.log(), ElementsAre("notice: Cannot draw | No compositing manager"));

  app.clear_log();
  compositing_news(app, x11, true);
  EXPECT_THAT(app.log(), ElementsAre("notice withdrawn"));
  app.composited = true;
  notify_no_compositor(app, x11, "Cannot draw", "late");  // a page that asked before it heard
  compositing_news(app, x11, true);
  EXPECT_THAT(app.log(), ElementsAre("notice withdrawn"));

  // It stops again: the next request shows it again.
  app.clear_log();
  app.composited = false;
  compositing_news(app, x11, false);
  notify_no_compositor(app, x11, "Cannot draw", "again");
  EXPECT_THAT(app.log(), ElementsAre("notice: Cannot draw | again"));
  EXPECT_THAT(compositing_events(app), ElementsAre("true", "true", "false"));
}

// A Wayland session's compositor puts every window together.
TEST(CompositorNotice, AWaylandSessionAlwaysComposites) {
  platform::Capabilities wayland;
  wayland.session_composites = true;
  FakeApp app;
  app.composited = false;
  EXPECT_TRUE(overlay_composited(app, wayland));
  notify_no_compositor(app, wayland, "Cannot draw", "No compositing manager");
  compositing_news(app, wayland, false);
  EXPECT_THAT(app.log(), IsEmpty());
  EXPECT_THAT(compositing_events(app), ElementsAre("true"));
}

}  // namespace
}  // namespace vellorin
