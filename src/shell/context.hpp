#pragma once
// What the shell is given to run an application: the window definitions, the pages it
// serves, the permission grant for its own commands, identity and icon.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellorin::shell {

struct WindowDefinition {
  std::string label;
  std::string url;  // page, relative to the root of the served pages
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> x;
  std::optional<double> y;
  bool create = true;
  bool visible = true;
  bool focus = true;
  bool transparent = false;
  bool decorations = true;
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool resizable = true;
  bool drag_drop_enabled = true;
  // The page is zoomed with the desktop's text scale (what the web engine does of its own
  // accord): off, a CSS pixel of the page stays one logical pixel of the screen whatever the
  // text scale.
  bool zoom_with_text = true;
};

// One answer of the page server: the body and its content type.
struct PageResponse {
  std::vector<std::uint8_t> body;
  std::string content_type;
};

// Serves the pages' origin. `address_path` is the requested address without the origin
// (path, query and fragment as the engine sent them).
class PageServer {
 public:
  virtual ~PageServer() = default;
  virtual std::optional<PageResponse> serve(std::string_view address_path) const = 0;
};

// A wildcard pattern over window or web-view labels ('*' any run, '?' one character).
class LabelPattern {
 public:
  explicit LabelPattern(std::string pattern) : pattern_(std::move(pattern)) {}
  bool matches(std::string_view label) const;
  const std::string& text() const { return pattern_; }

 private:
  std::string pattern_;
};

enum class Origin { Local, Remote };

struct OperationGrant {
  std::vector<LabelPattern> windows;
  std::vector<LabelPattern> webviews;
  Origin origin = Origin::Local;
  std::optional<std::uint64_t> scope;
};

struct CommandGrants {
  std::string full_name;  // "plugin:<module>|<command>"
  std::vector<OperationGrant> grants;
};

struct PermissionGrant {
  std::vector<CommandGrants> allowed;  // sorted by full_name
  std::vector<CommandGrants> denied;   // sorted by full_name
  std::vector<std::uint64_t> scope_values;
  std::vector<std::uint64_t> global_scope_values;
  bool check_own_commands = false;
};

// The shell's check of a call of one of its own commands (or of any call from a page that is
// not local): true when the grant allows it for the calling page.
bool permission_allows(const PermissionGrant& grant, std::string_view full_name, std::string_view window_label,
                       std::string_view webview_label, Origin origin);

// A view of RGBA pixels, rows from the top.
struct ImageView {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;
  std::string build;
  bool operator==(const SemVer&) const = default;
};

struct Context {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowDefinition> windows;
  // The label of the window whose page loads first (alone; the others follow once it has
  // loaded); empty or unknown: the first window's.
  std::string first_page;
  std::shared_ptr<const PageServer> pages;
  PermissionGrant permissions;
  std::optional<ImageView> default_window_icon;
};

}  // namespace vellorin::shell
