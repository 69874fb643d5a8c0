/*
 * Tests the permission table from build_permission_grant and the shell's permission_allows check.
 * It covers which plugin commands the overlay and toolbar windows of local pages may call, and the
 * refusal text for all others. It also checks the table's shape: order, uniqueness, one local
 * grant per entry and counts per module. A hand-built grant exercises the parts of the check this
 * program's table leaves empty: denied entries, web view patterns and origin.
 */
#include "context/permissions.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "shell/shell.hpp"

namespace vellorin {
namespace {

using shell::Origin;

// What a page's call of `name` from `window` gets: nothing when it may run, else the
// refusal text the page sees.
std::optional<std::string> refusal(const shell::PermissionGrant& grant, const std::string& name,
                                   const std::string& window, Origin origin = Origin::Local) {
  // The window label is passed as the web view label too, as for a page whose web view shares its
  // window's name.
  if (shell::permission_allows(grant, name, window, window, origin)) return std::nullopt;
  // The text the page sees; the tests expect "Command <name> not allowed by ACL".
  return shell::errors::not_allowed(name);
}

// The grant is built once for each test.
class Grant : public ::testing::Test {
 protected:
  const shell::PermissionGrant grant = build_permission_grant();
};

// Only start_dragging differs between the two windows. The near misses show that names must match
// exactly: letter case, a trailing space, the "plugin:" prefix and full length all count.
TEST_F(Grant, WhatEachPageMayCall) {
  struct Case {
    std::string name;
    bool overlay, toolbar;
  } cases[] = {
      // What the pages actually use.
      {"plugin:event|emit", true, true},
      {"plugin:event|emit_to", true, true},
      {"plugin:event|listen", true, true},
      {"plugin:event|unlisten", true, true},
      {"plugin:window|internal_toggle_maximize", true, true},
      {"plugin:window|start_dragging", false, true},
      // Queries and the rest of the core default set.
      {"plugin:window|scale_factor", true, true},
      {"plugin:window|outer_position", true, true},
      {"plugin:window|is_visible", true, true},
      {"plugin:window|cursor_position", true, true},
      {"plugin:window|available_monitors", true, true},
      {"plugin:webview|internal_toggle_devtools", true, true},
      {"plugin:app|version", true, true},
      {"plugin:app|register_listener", true, true},
      {"plugin:image|from_bytes", true, true},
      {"plugin:menu|popup", true, true},
      {"plugin:tray|set_tooltip", true, true},
      {"plugin:path|join", true, true},
      {"plugin:resources|close", true, true},
      // Window, web view and app actions stay with the program's own commands.
      {"plugin:window|show", false, false},
      {"plugin:window|hide", false, false},
      {"plugin:window|close", false, false},
      {"plugin:window|set_position", false, false},
      {"plugin:window|set_size", false, false},
      {"plugin:window|set_focus", false, false},
      {"plugin:window|set_always_on_top", false, false},
      {"plugin:window|set_ignore_cursor_events", false, false},
      {"plugin:window|toggle_maximize", false, false},
      {"plugin:window|create", false, false},
      {"plugin:webview|set_webview_size", false, false},
      {"plugin:app|app_hide", false, false},
      // Installed, but only for the host.
      {"plugin:dialog|save", false, false},
      {"plugin:dialog|open", false, false},
      {"plugin:global-shortcut|register", false, false},
      // Near misses of granted names.
      {"plugin:event|Emit", false, false},
      {"plugin:event|emit ", false, false},
      {"event|emit", false, false},
      {"plugin:window|start_draggin", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string refused = "Command " + c.name + " not allowed by ACL";
    EXPECT_EQ(refusal(grant, c.name, "overlay"), c.overlay ? std::nullopt : std::optional(refused));
    EXPECT_EQ(refusal(grant, c.name, "toolbar"), c.toolbar ? std::nullopt : std::optional(refused));
  }
}

// Remote origins are refused. Labels that differ from "overlay" or "toolbar" by case, suffix or a
// wildcard character match no grant. Since no grant lists web views, a matching web view label
// alone grants nothing.
TEST_F(Grant, OnlyTheTwoWindowsOfLocalPagesAreGranted) {
  for (const auto& entry : grant.allowed) {
    SCOPED_TRACE(entry.full_name);
    for (const char* window : {"overlay", "toolbar"})
      EXPECT_FALSE(shell::permission_allows(grant, entry.full_name, window, window, Origin::Remote));
    for (const char* window : {"", "Overlay", "toolbar2", "over*", "main"})
      EXPECT_FALSE(shell::permission_allows(grant, entry.full_name, window, window, Origin::Local));
    // No grant names a web view: the web view's label alone grants nothing.
    EXPECT_FALSE(shell::permission_allows(grant, entry.full_name, "other", "toolbar", Origin::Local));
  }
}

// check_own_commands being false tells the shell to skip the table for the program's commands.
// Every table name starts with "plugin:", so permission_allows refuses those commands.
TEST_F(Grant, TheProgramsOwnCommandsAreOutsideTheGrant) {
  // The shell must not look them up: were it to, each would be refused.
  EXPECT_FALSE(grant.check_own_commands);
  for (const auto& entry : grant.allowed) EXPECT_TRUE(entry.full_name.starts_with("plugin:")) << entry.full_name;
  for (const char* own : {"show_toolbar", "set_toolbar_frame", "cursor_position", "quit_app"})
    EXPECT_FALSE(shell::permission_allows(grant, own, "toolbar", "toolbar", Origin::Local)) << own;
}

// 93 entries, sorted by name. Because the list is sorted, any duplicate would sit next to its
// twin, so adjacent_find finding nothing proves the names unique.
TEST_F(Grant, TableShape) {
  ASSERT_EQ(grant.allowed.size(), 93u);
  EXPECT_TRUE(grant.denied.empty());
  EXPECT_TRUE(grant.scope_values.empty());
  EXPECT_TRUE(grant.global_scope_values.empty());
  EXPECT_TRUE(std::is_sorted(grant.allowed.begin(), grant.allowed.end(),
                             [](const auto& a, const auto& b) { return a.full_name < b.full_name; }));
  EXPECT_EQ(std::adjacent_find(grant.allowed.begin(), grant.allowed.end(),
                               [](const auto& a, const auto& b) { return a.full_name == b.full_name; }),
            grant.allowed.end());

  // 92 entries for both windows plus 1 for the toolbar alone accounts for all 93.
  int both = 0, toolbar_only = 0;
  std::map<std::string, int> per_module;
  for (const auto& entry : grant.allowed) {
    SCOPED_TRACE(entry.full_name);
    // Every entry has exactly one grant: local origin, no scope, no web views.
    ASSERT_EQ(entry.grants.size(), 1u);
    const auto& g = entry.grants.front();
    EXPECT_EQ(g.origin, Origin::Local);
    EXPECT_FALSE(g.scope);
    EXPECT_TRUE(g.webviews.empty());
    std::vector<std::string> windows;
    for (const auto& p : g.windows) windows.push_back(p.text());
    if (windows == std::vector<std::string>{"overlay", "toolbar"}) ++both;
    if (windows == std::vector<std::string>{"toolbar"}) {
      ++toolbar_only;
      EXPECT_EQ(entry.full_name, "plugin:window|start_dragging");
    }
    auto bar = entry.full_name.find('|');
    ASSERT_NE(bar, std::string::npos);
    // Offset 7 skips "plugin:", so "plugin:window|show" counts toward "window". The per-module
    // counts below also sum to 93.
    ++per_module[entry.full_name.substr(7, bar - 7)];
  }
  EXPECT_EQ(both, 92);
  EXPECT_EQ(toolbar_only, 1);
  EXPECT_EQ(per_module, (std::map<std::string, int>{{"app", 8},
                                                    {"event", 4},
                                                    {"image", 5},
                                                    {"menu", 22},
                                                    {"path", 8},
                                                    {"resources", 1},
                                                    {"tray", 12},
                                                    {"webview", 4},
                                                    {"window", 29}}));
}

// The shell's check itself, on a grant that uses what this program's grant leaves empty.
TEST(PermissionCheck, DeniedWinsAndWebViewPatternsGrant) {
  // Builds a local-origin grant with no scope.
  auto local = [](std::vector<shell::LabelPattern> windows, std::vector<shell::LabelPattern> webviews) {
    return shell::OperationGrant{std::move(windows), std::move(webviews), Origin::Local, std::nullopt};
  };
  shell::PermissionGrant g;
  // "w*" matches any label starting with w. "view-?" matches exactly one character after the dash,
  // so "view-1" passes and "view-10" does not.
  g.allowed = {{"plugin:a|x", {local({shell::LabelPattern("w*")}, {})}},
               {"plugin:b|y", {local({}, {shell::LabelPattern("view-?")})}}};
  // The denied entry overrides the broader allow for w2 only.
  g.denied = {{"plugin:a|x", {local({shell::LabelPattern("w2")}, {})}}};

  EXPECT_TRUE(shell::permission_allows(g, "plugin:a|x", "w1", "", Origin::Local));
  EXPECT_FALSE(shell::permission_allows(g, "plugin:a|x", "w2", "", Origin::Local));
  // The grant is for local origin only, so a remote call is refused.
  EXPECT_FALSE(shell::permission_allows(g, "plugin:a|x", "w1", "", Origin::Remote));
  EXPECT_TRUE(shell::permission_allows(g, "plugin:b|y", "any", "view-1", Origin::Local));
  EXPECT_FALSE(shell::permission_allows(g, "plugin:b|y", "any", "view-10", Origin::Local));
  // A command in no list is refused.
  EXPECT_FALSE(shell::permission_allows(g, "plugin:c|z", "w1", "view-1", Origin::Local));
}

}  // namespace
}  // namespace vellorin
