#pragma once
// Records the host's subsystems share: the managed values and the argument and answer
// records of the pages' commands.

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <string>
#include <vector>

#include "shell/guarded.hpp"
#include "shell/shell.hpp"

namespace vellorin {

// ---- tray and system-wide shortcuts ----

// The registry of system-wide shortcuts. Replaced whole by each registration.
struct Shortcuts {
  // Registered shortcut -> action id of its binding.
  std::unordered_map<shell::Shortcut, std::string, shell::ShortcutHash> actions;
  // Action id -> display label of its binding.
  std::map<std::string, std::string> action_labels;
};

struct MenuLabels {
  std::string toggle;
  std::string toolbar;
  std::string clear;
  std::string quit;
  bool operator==(const MenuLabels&) const = default;
};

MenuLabels default_menu_labels();

struct GlobalBinding {
  std::string id;
  std::string accel;
  std::string label;
  bool operator==(const GlobalBinding&) const = default;
};

// ---- screenshot ----

struct PendingShot {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale_factor = 1.0;
};

// The arguments of save_screenshot, in reading order.
struct SaveScreenshotArgs {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  std::optional<std::string> dir;
  std::optional<std::string> filter_label;  // key "filterLabel"
  bool operator==(const SaveScreenshotArgs&) const = default;
};

struct SavedShot {
  std::string path;
  std::string dir;
};

// x, y, w, h in physical screen pixels.
struct CaptureRequest {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
};

// ---- update ----

struct UpdateInfo {
  std::string version;
  std::string url;
  bool operator==(const UpdateInfo&) const = default;
};

struct Update {
  shell::Guarded<std::optional<UpdateInfo>> latest;
};

// ---- toolbar ----

struct ToolbarFrame {
  double width = 0;
  double height = 0;
  double dx = 0;
  double dy = 0;
  double strip_x = 0;
  double strip_y = 0;
  double strip_w = 0;
  double strip_h = 0;
};

// set_click_through: the mouse passes through the overlay (enabled), or the overlay takes it,
// sparing the panels' room when spare_panels.
struct ClickThroughArgs {
  bool enabled = false;
  bool spare_panels = false;
  bool operator==(const ClickThroughArgs&) const = default;
};

// notify_no_compositor: the notification's two texts, in the page's language.
struct NoticeText {
  std::string summary;
  std::string body;
  bool operator==(const NoticeText&) const = default;
};

struct StripRect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

struct ToolbarSpace {
  double left = 0;
  double right = 0;
  double top = 0;
  double bottom = 0;
};

// The managed values, as the shell holds them.
using ShortcutsState = shell::Guarded<Shortcuts>;
using MenuLabelsState = shell::Guarded<MenuLabels>;
using PendingShotState = shell::Guarded<std::optional<PendingShot>>;
using UpdateState = Update;

}  // namespace vellorin
