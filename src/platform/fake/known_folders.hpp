#pragma once
// Known folders for tests: each lookup answers what the test set, or fails with its text.

#include <expected>
#include <filesystem>
#include <string>

#include "platform/known_folders.hpp"

namespace vellorin::platform::fake {

class FakeKnownFolders final : public KnownFolders {
 public:
  std::expected<std::filesystem::path, std::string> pictures_answer = std::unexpected("no pictures folder");
  std::expected<std::filesystem::path, std::string> profile_answer = std::unexpected("no profile folder");

  std::expected<std::filesystem::path, std::string> pictures() override { return pictures_answer; }
  std::expected<std::filesystem::path, std::string> profile() override { return profile_answer; }
};

}  // namespace vellorin::platform::fake
