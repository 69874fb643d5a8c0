#pragma once
// The user's known folders on Linux.
//
// profile:  $HOME when it is an absolute path, else the home folder of the user's account.
// pictures: XDG_PICTURES_DIR as the user's folder list ($XDG_CONFIG_HOME/user-dirs.dirs) names
//           it — a line such as  XDG_PICTURES_DIR="$HOME/Pictures"  — else $HOME/Pictures.
//           It counts only while it exists as a folder.

#include <filesystem>
#include <optional>

#include "platform/known_folders.hpp"

namespace vellorin::platform::linux_folders {

class LinuxKnownFolders final : public KnownFolders {
 public:
  // The folders of the user who runs the program, from the environment.
  LinuxKnownFolders();
  // For tests: `home` none means no home folder; `config_home` holds user-dirs.dirs.
  LinuxKnownFolders(std::optional<std::filesystem::path> home, std::optional<std::filesystem::path> config_home);

  std::expected<std::filesystem::path, std::string> pictures() override;
  std::expected<std::filesystem::path, std::string> profile() override;

 private:
  std::optional<std::filesystem::path> home_;
  std::optional<std::filesystem::path> config_home_;
};

}  // namespace vellorin::platform::linux_folders
