#pragma once
// The user's known folders: the profile (home) folder and the pictures folder.
//
// Implementations: linux/ (the environment and the user's folder list) and fake/ (for
// tests). A lookup that finds no folder answers an error text that says which one.

#include <expected>
#include <filesystem>
#include <string>

namespace vellorin::platform {

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  virtual std::expected<std::filesystem::path, std::string> pictures() = 0;
  virtual std::expected<std::filesystem::path, std::string> profile() = 0;
};

}  // namespace vellorin::platform
