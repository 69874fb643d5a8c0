#pragma once
// The built-in application definition: identity, the two windows, security and build
// settings, package information, the default window icon, the pages and the permission grant.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "context/pages.hpp"
#include "shell/context.hpp"

namespace vellorin {

inline constexpr const char* kOverlayLabel = "overlay";
inline constexpr const char* kToolbarLabel = "toolbar";

struct SecuritySettings {
  std::optional<std::string> content_security_policy;  // none
  std::vector<std::pair<std::string, std::string>> extra_headers;
  bool freeze_prototype = false;
};

struct BuildSettings {
  std::string page_folder;
  std::string dev_server;  // development builds load the pages from here
  std::vector<std::string> bundle_icons;
};

struct PackageInfo {
  std::string name;
  shell::SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct ApplicationContext : shell::Context {
  SecuritySettings security;
  BuildSettings build;
  PackageInfo package;
};

// Reads a semantic version ("1.0.2", "2.0.0-rc.1+build.5"); nothing when it is not one.
std::optional<shell::SemVer> parse_semver(std::string_view text);

// The 16x16 RGBA default window icon (1,024 bytes, rows from the top), generated from
// icons/icon.ico at build time.
std::span<const std::uint8_t> default_icon_rgba();

// Assembles the definition from constants around the given page table.
ApplicationContext build_app_context(EmbeddedPageTable pages);

}  // namespace vellorin
