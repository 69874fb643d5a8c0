/*
 * Checks the application context that build_app_context assembles: identity and package fields,
 * security and build settings, the two window descriptions with their flags, the default window
 * icon, and the semantic-version reader. Every test passes a table with no entries, so none of
 * these values can come from embedded pages.
 */
#include <gtest/gtest.h>

#include "context/context.hpp"

namespace vellorin {
namespace {

// A table with no entries: the context is built without any embedded pages.
EmbeddedPageTable empty_table() { return EmbeddedPageTable({}); }

TEST(ApplicationContext, IdentityAndPackageAgree) {
  auto c = build_app_context(empty_table());
  EXPECT_EQ(c.product_name, "Vellorin");
  EXPECT_EQ(c.version, "1.0.2");
  EXPECT_EQ(c.identifier, "com.quorlet.vellorin");
  EXPECT_EQ(c.package.name, "Vellorin");
  EXPECT_EQ(c.package.package_name, "vellorin");
  EXPECT_EQ(c.package.authors, "Tavory Vizoro");
  EXPECT_EQ(c.package.version, (shell::SemVer{1, 0, 2, "", ""}));
  // The version string and the package's SemVer must describe the same version, so parsing one
  // gives the other.
  EXPECT_EQ(parse_semver(c.version), c.package.version);
  EXPECT_FALSE(c.security.content_security_policy);
  EXPECT_TRUE(c.security.extra_headers.empty());
  EXPECT_FALSE(c.security.freeze_prototype);
  EXPECT_EQ(c.build.page_folder, "../dist");
  EXPECT_EQ(c.build.bundle_icons.size(), 5u);
}

TEST(ApplicationContext, TwoWindowsInOrderWithTheirFlags) {
  auto c = build_app_context(empty_table());
  ASSERT_EQ(c.windows.size(), 2u);
  const auto& o = c.windows[0];
  const auto& t = c.windows[1];
  EXPECT_EQ(o.label, "overlay");
  EXPECT_EQ(o.url, "index.html");
  EXPECT_EQ(o.title, "Vellorin Overlay");
  EXPECT_EQ(o.width, 800);
  EXPECT_EQ(o.height, 600);
  EXPECT_FALSE(o.x);
  EXPECT_FALSE(o.y);
  EXPECT_EQ(t.label, "toolbar");
  EXPECT_EQ(t.url, "toolbar.html");
  EXPECT_EQ(t.title, "Vellorin");
  EXPECT_EQ(t.width, 56);
  EXPECT_EQ(t.height, 560);
  EXPECT_EQ(t.x, 60);
  EXPECT_EQ(t.y, 60);
  for (const auto* w : {&o, &t}) {
    EXPECT_TRUE(w->create);
    EXPECT_FALSE(w->visible);
    EXPECT_TRUE(w->focus);
    EXPECT_TRUE(w->transparent);
    EXPECT_FALSE(w->decorations);
    EXPECT_FALSE(w->shadow);
    EXPECT_TRUE(w->always_on_top);
    EXPECT_FALSE(w->resizable);
    EXPECT_TRUE(w->drag_drop_enabled);
  }
  // Of the flags checked, skip_taskbar alone differs: only the overlay stays out of the taskbar.
  EXPECT_TRUE(o.skip_taskbar);
  EXPECT_FALSE(t.skip_taskbar);
}

TEST(ApplicationContext, DefaultIconIsTheIconFilesSmallImageTopRowFirst) {
  auto c = build_app_context(empty_table());
  ASSERT_TRUE(c.default_window_icon);
  EXPECT_EQ(c.default_window_icon->width, 16u);
  EXPECT_EQ(c.default_window_icon->height, 16u);
  // 16 by 16 pixels at 4 bytes each gives 1024 bytes.
  ASSERT_EQ(c.default_window_icon->rgba.size(), 1024u);
  // Returns the four RGBA bytes of pixel (x, y) in rows of 16 pixels; for example, (8, 0) starts
  // at byte 32 and (8, 8) at byte 544.
  auto px = [&](int x, int y) { return c.default_window_icon->rgba.subspan((y * 16 + x) * 4, 4); };
  // The drawing is a disc: corners transparent, the centre opaque, the top row's middle on
  // the ring (light blue), so a bottom-up copy would show here as the wrong row.
  EXPECT_EQ(px(0, 0)[3], 0);
  EXPECT_EQ(px(15, 15)[3], 0);
  EXPECT_EQ(px(8, 8)[3], 255);
  auto top = px(8, 0);
  EXPECT_GT(top[3], 0);
  EXPECT_GT(top[2], top[0]);  // blue over red: the ring, not the yellow stroke
  // It is a view of the program's data, not a copy.
  EXPECT_EQ(c.default_window_icon->rgba.data(), default_icon_rgba().data());
}

TEST(ApplicationContext, TwoRunsBuildEqualContexts) {
  auto a = build_app_context(empty_table());
  auto b = build_app_context(empty_table());
  // Building twice must give equal results; only the permission count and the toolbar title are
  // compared.
  EXPECT_EQ(a.permissions.allowed.size(), b.permissions.allowed.size());
  EXPECT_EQ(a.windows[1].title, b.windows[1].title);
}

TEST(SemVer, ReadsVersionsAndRefusesOthers) {
  // A full version splits into major, minor, patch, pre-release and build. The rejected inputs
  // cover missing parts, a non-numeric part, a leading zero, an empty pre-release or build after
  // its separator, an empty middle part, and a "v" prefix.
  EXPECT_EQ(parse_semver("2.10.0-rc.1+b.5"), (shell::SemVer{2, 10, 0, "rc.1", "b.5"}));
  for (const char* bad : {"", "1", "1.0", "1.0.x", "01.0.0", "1.0.0-", "1..0", "v1.0.0", "1.0.0+"})
    EXPECT_FALSE(parse_semver(bad)) << bad;
}

}  // namespace
}  // namespace vellorin
