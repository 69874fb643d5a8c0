// The notice while no compositing manager runs: the pages hear of every change, and the desktop
// notification shows once for each time none runs, withdrawn when one starts.

#include "overlay/compositor_notice.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session_env.hpp"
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
  testing_support::SessionEnv x11(false);
  FakeApp app;
  app.composited = false;
  EXPECT_FALSE(overlay_composited(app));
  // The page asks at load, and again after a reload: one notification.
  notify_no_compositor(app, "Cannot draw", "No compositing manager");
  notify_no_compositor(app, "Kann nicht zeichnen", "Kein Compositing-Manager");
  EXPECT_THAT(app.log(), ElementsAre("notice: Cannot draw | No compositing manager"));

  app.clear_log();
  compositing_news(app, true);
  EXPECT_THAT(app.log(), ElementsAre("notice withdrawn"));
  app.composited = true;
  notify_no_compositor(app, "Cannot draw", "late");  // a page that asked before it heard
  compositing_news(app, true);
  EXPECT_THAT(app.log(), ElementsAre("notice withdrawn"));

  // It stops again: the next request shows it again.
  app.clear_log();
  app.composited = false;
  compositing_news(app, false);
  notify_no_compositor(app, "Cannot draw", "again");
  EXPECT_THAT(app.log(), ElementsAre("notice: Cannot draw | again"));
  EXPECT_THAT(compositing_events(app), ElementsAre("true", "true", "false"));
}

TEST(CompositorNotice, AWaylandSessionAlwaysComposites) {
  testing_support::SessionEnv wayland(true);
  FakeApp app;
  app.composited = false;
  EXPECT_TRUE(overlay_composited(app));
  notify_no_compositor(app, "Cannot draw", "No compositing manager");
  compositing_news(app, false);
  EXPECT_THAT(app.log(), IsEmpty());
  EXPECT_THAT(compositing_events(app), ElementsAre("true"));
}

}  // namespace
}  // namespace vellorin
