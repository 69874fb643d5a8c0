/*
 * Checks how choose_window_system picks X11 or Wayland from three optional environment texts and a
 * probe callback that asks the compositor for layer surfaces. It returns either the choice or an
 * error text. The table pins down both the result and whether the probe ran, so the compositor is
 * only queried where its answer can change the outcome. A last test checks that
 * compositor_offers_layers reports false when its socket path cannot be reached.
 */
#include "shell/wayland/choice.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vellorin::shell::wayland {
namespace {

// The choice from VELLORIN_WINDOW_SYSTEM and WAYLAND_DISPLAY, and whether the compositor was
// asked about layer surfaces at all (it is not where the answer cannot matter).
TEST(WindowSystemChoice, FollowsTheRequestTheDisplayAndTheCompositor) {
  // A null pointer stands for an unset variable, an empty chosen means an error is expected, and
  // asked says whether the probe must run.
  struct Case {
    const char* requested;
    const char* display;
    const char* backend;
    bool layers;
    std::optional<WindowSystem> chosen;  // none: an error
    bool asked;
  };
  // Names are matched case-sensitively ("X11" is refused), and an explicit "wayland" without
  // layers fails only after asking, e.g. {"wayland", "wayland-0", nullptr, false} yields an error
  // with asked true.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, true, WindowSystem::X11, false},
      {nullptr, "", nullptr, true, WindowSystem::X11, false},
      {nullptr, "wayland-0", nullptr, false, WindowSystem::X11, true},  // GNOME, weston: through XWayland
      {nullptr, "wayland-0", nullptr, true, WindowSystem::Wayland, true},
      {"", "wayland-0", nullptr, true, WindowSystem::Wayland, true},
      {"x11", "wayland-0", nullptr, true, WindowSystem::X11, false},
      {"wayland", "wayland-0", nullptr, true, WindowSystem::Wayland, true},
      {"wayland", "wayland-0", nullptr, false, std::nullopt, true},
      {"wayland", nullptr, nullptr, true, std::nullopt, false},
      {"X11", "wayland-0", nullptr, true, std::nullopt, false},
      {"wlroots", nullptr, nullptr, true, std::nullopt, false},
      // GDK_BACKEND without Wayland asks for X11; an override goes first.
      {nullptr, "wayland-0", "x11", true, WindowSystem::X11, false},
      {nullptr, "wayland-0", "wayland,x11", true, WindowSystem::Wayland, true},
      {nullptr, "wayland-0", "*", true, WindowSystem::Wayland, true},
      {nullptr, "wayland-0", "", true, WindowSystem::Wayland, true},
      {"wayland", "wayland-0", "x11", true, WindowSystem::Wayland, true},
  };
  for (const Case& c : cases) {
    bool asked = false;
    // The probe records that it ran and answers with the case's layer support.
    auto chosen = choose_window_system(c.requested, c.display, c.backend, [&] {
      asked = true;
      return c.layers;
    });
    // The label for failure messages prints unset values as "(unset)" so each table row can be
    // told apart.
    const std::string what = std::string(c.requested ? c.requested : "(unset)") + " / " +
                             (c.display ? c.display : "(unset)") + " / " + (c.backend ? c.backend : "(unset)") +
                             (c.layers ? " / layers" : "");
    if (c.chosen) {
      ASSERT_TRUE(chosen.has_value()) << what << ": " << chosen.error();
      EXPECT_EQ(*chosen, *c.chosen) << what;
    } else {
      ASSERT_FALSE(chosen.has_value()) << what;
      // Every error, whatever its cause, must name the variable the user can set.
      EXPECT_NE(chosen.error().find("VELLORIN_WINDOW_SYSTEM"), std::string::npos) << chosen.error();
    }
    EXPECT_EQ(asked, c.asked) << what;
  }
}

TEST(WindowSystemChoice, AnUnknownNameIsQuotedInTheError) {
  auto chosen = choose_window_system("mir", "wayland-0", nullptr, [] { return true; });
  ASSERT_FALSE(chosen.has_value());
  EXPECT_EQ(chosen.error(), "VELLORIN_WINDOW_SYSTEM must be x11 or wayland, not \"mir\"");
}

TEST(WindowSystemChoice, AnUnreachableCompositorOffersNothing) {
  // An unreachable socket counts as no layer support rather than an error.
  EXPECT_FALSE(compositor_offers_layers("/nonexistent/vellorin-no-such-socket"));
}

}  // namespace
}  // namespace vellorin::shell::wayland
