/*
 * Builds the program's built-in application definition. overlay_window and toolbar_window describe
 * the two windows, with the toolbar starting from the overlay's settings and changing a few of
 * them. parse_semver splits off the build suffix, then the pre-release suffix, then reads three
 * numeric fields. build_app_context puts these together with the page table, permissions and icon.
 */
#include "context/context.hpp"

#include <charconv>
#include <memory>

#include "context/permissions.hpp"

namespace vellorin {
namespace {

// "0" is accepted, but a leading zero such as "01" is refused. from_chars refuses a sign for an
// unsigned target, and a value above 2^64-1 fails as out of range.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// The text must be dot-separated, non-empty parts of letters, digits and '-'. Using <= also checks
// the part after a trailing dot, so "rc." fails on its empty last part.
bool valid_identifiers(std::string_view s) {
  if (s.empty()) return false;
  std::size_t start = 0;
  while (start <= s.size()) {
    auto end = s.find('.', start);
    if (end == std::string_view::npos) end = s.size();
    auto part = s.substr(start, end - start);
    if (part.empty()) return false;
    for (char c : part)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
    start = end + 1;
  }
  return true;
}

// The overlay is created hidden, transparent, undecorated and always on top, and it stays out of
// the taskbar.
shell::WindowDefinition overlay_window() {
  shell::WindowDefinition w;
  w.label = kOverlayLabel;
  w.url = "index.html";
  w.title = "Vellorin Overlay";
  w.width = 800;
  w.height = 600;
  w.create = true;
  w.visible = false;
  w.focus = true;
  w.transparent = true;
  w.decorations = false;
  w.shadow = false;
  w.always_on_top = true;
  w.skip_taskbar = true;
  w.resizable = false;
  w.drag_drop_enabled = true;
  // Drawings, the lens and the screenshot's selection are where the pointer is, one CSS pixel
  // to one of the pointer's; the toolbar grows with the text.
  w.zoom_with_text = false;
  return w;
}

shell::WindowDefinition toolbar_window() {
  // Every setting not changed below comes from the overlay, so the toolbar is also transparent,
  // undecorated, hidden at creation and always on top.
  shell::WindowDefinition w = overlay_window();
  w.zoom_with_text = true;
  w.label = kToolbarLabel;
  w.url = "toolbar.html";
  w.title = "Vellorin";
  w.width = 56;
  w.height = 560;
  w.x = 60;
  w.y = 60;
  w.skip_taskbar = false;
  return w;
}

}  // namespace

// The '+' is split off first, so a '-' inside build metadata is not read as a pre-release:
// "1.0.0+build-5" has no pre-release. "2.0.0-rc.1+build.5" gives build "build.5", pre "rc.1" and
// core "2.0.0".
std::optional<shell::SemVer> parse_semver(std::string_view text) {
  shell::SemVer v;
  std::string_view core = text;
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(v.build)) return std::nullopt;
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    if (!valid_identifiers(v.pre)) return std::nullopt;
    core = core.substr(0, dash);
  }
  auto d1 = core.find('.');
  if (d1 == std::string_view::npos) return std::nullopt;
  auto d2 = core.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  auto ma = parse_number(core.substr(0, d1));
  auto mi = parse_number(core.substr(d1 + 1, d2 - d1 - 1));
  auto pa = parse_number(core.substr(d2 + 1));
  if (!ma || !mi || !pa) return std::nullopt;
  v.major = *ma;
  v.minor = *mi;
  v.patch = *pa;
  return v;
}

ApplicationContext build_app_context(EmbeddedPageTable pages) {
  ApplicationContext c;
  c.product_name = "Vellorin";
  c.version = "1.0.2";
  c.identifier = "com.quorlet.vellorin";
  c.windows = {overlay_window(), toolbar_window()};
  // The toolbar is what the user sees of a start: its page gets the web process to itself
  // until it has loaded, the overlay (click-through from the start) follows.
  c.first_page = kToolbarLabel;
  // The table is copied into shared, read-only storage.
  c.pages = std::make_shared<const EmbeddedPageTable>(pages);
  c.permissions = build_permission_grant();
  auto icon = default_icon_rgba();
  c.default_window_icon = shell::ImageView{icon, 16, 16};

  c.security = {};
  c.build.page_folder = "../dist";
  c.build.dev_server = "http://localhost:1420";
  c.build.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                          "icons/icon.ico"};

  c.package.name = c.product_name;
  // A version that does not parse leaves a default SemVer. "1.0.2" gives 1, 0, 2.
  c.package.version = parse_semver(c.version).value_or(shell::SemVer{});
  c.package.authors = "Tavory Vizoro";
  c.package.description = "Ekran üstü çizim ve astrolojik kardinal eksen aracı";
  c.package.package_name = "vellorin";
  return c;
}

}  // namespace vellorin
