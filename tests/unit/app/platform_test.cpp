// What the session gives, told by the environment once at start-up, and the program's parts
// bound to the platform they are given.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/run_app.hpp"
#include "app/session.hpp"
#include "language/installer_language.hpp"
#include "platform/fake/platform.hpp"
#include "shell/desktop.hpp"
#include "shell/fake/fake.hpp"

namespace vellorin {
namespace {

TEST(Session, AWaylandSessionIsToldByEitherVariable) {
  struct Case {
    const char* type;
    const char* display;
    bool wayland;
  } cases[] = {
      {nullptr, nullptr, false},   {"x11", nullptr, false},       {"tty", "", false},
      {"wayland", nullptr, true},  {"wayland", "", true},         {"x11", "wayland-0", true},
      {nullptr, "wayland-1", true}, {"", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wayland_session(c.type, c.display), c.wayland)
        << (c.type ? c.type : "(unset)") << " / " << (c.display ? c.display : "(unset)");
}

TEST(Session, GnomeIsToldByAnyOfTheCurrentDesktopsNames) {
  struct Case {
    const char* desktop;
    bool gnome;
  } cases[] = {
      {nullptr, false}, {"", false},          {"GNOME", true},   {"ubuntu:GNOME", true}, {"gnome", true},
      {"KDE", false},   {"GNOME-Flashback:GNOME", true}, {"GNOME-Classic", false}, {"sway", false}, {":", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::gnome_desktop(c.desktop), c.gnome) << (c.desktop ? c.desktop : "(unset)");
}

// Through XWayland the overlay cannot let clicks through, the shortcuts and the captures reach
// only the display server's own windows, and start-up says so; X11 gives all of it and says
// nothing.
TEST(Session, ThroughXWaylandTheCapabilitiesSayWhatIsMissing) {
  const platform::Capabilities x11 = session_capabilities(false);
  EXPECT_TRUE(x11.input_shapes && x11.system_wide_shortcuts && x11.window_captures);
  EXPECT_FALSE(x11.session_composites || x11.layer_surfaces);
  EXPECT_TRUE(x11.limits_notice.empty());

  const platform::Capabilities wayland = session_capabilities(true);
  EXPECT_FALSE(wayland.input_shapes || wayland.system_wide_shortcuts || wayland.window_captures ||
               wayland.layer_surfaces);
  EXPECT_TRUE(wayland.session_composites);
  EXPECT_EQ(wayland.limits_notice, wayland_notice);
  EXPECT_FALSE(wayland.input_shapes_at_map);

  // GNOME's compositor takes the input shape at the map: the overlay lets clicks through, and
  // the notice does not say otherwise.
  const platform::Capabilities gnome = session_capabilities(true, true);
  EXPECT_FALSE(gnome.input_shapes || gnome.system_wide_shortcuts || gnome.window_captures);
  EXPECT_TRUE(gnome.input_shapes_at_map && gnome.session_composites);
  EXPECT_EQ(gnome.limits_notice, gnome_wayland_notice);
  EXPECT_EQ(gnome_wayland_notice.find("drawing mode"), std::string_view::npos);
  EXPECT_FALSE(session_capabilities(false, true).input_shapes_at_map);
}

// The shell's handlers run the program's commands and start-up on the platform given to the
// assembly: the registry it names answers, whatever the environment says.
TEST(AssembledParts, RunOnThePlatformTheyAreGiven) {
  platform::fake::FakePlatform fakes;
  fakes.registry.set_string(std::string(installer_language_key), std::string(installer_language_value), u"1049");
  AppParts parts = assembled_parts(fakes);
  shell::fake::FakeApp app;
  auto sink = std::make_shared<shell::fake::RecordingSink>();
  auto request = shell::fake::make_request("installer_language", "{}", sink);
  ASSERT_TRUE(parts.invoke_handler(app, request));
  ASSERT_EQ(sink->answers().size(), 1u);
  EXPECT_EQ(sink->answers()[0].data, "\"1049\"");
}

}  // namespace
}  // namespace vellorin
