#pragma once
// The per-user registry on Linux: plain files in the user's configuration folder.
//
// Layout. The key "Software\Vellorin" is the folder
//     $XDG_CONFIG_HOME/vellorin/        ($HOME/.config/vellorin/ when XDG_CONFIG_HOME is
//                                        unset, empty or not an absolute path)
// and each value of that key is one file in it:
//     Language  ->  installer-language
// The key names are matched without regard to case, as on a native registry; other keys
// and values do not exist.
//
// File format. A value file holds one text in UTF-8 (no byte-order mark), such as
//     1031
// for a German interface: the decimal language identifier that the installer recorded.
// One line end at the end of the file ("\n" or "\r\n") is not part of the value, so
// `echo 1031 > ~/.config/vellorin/installer-language` writes a valid file. Bytes that are
// not UTF-8 read as U+FFFD. The value's type is always a (non-expandable) string. A
// missing file is a missing value; a file that is not a regular file, that holds more than
// 64 bytes (only that much of it is read), or that cannot be read, is an unreadable value.

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/registry.hpp"

namespace vellorin::platform::linux_registry {

// The configuration folder from the environment, or none when neither a usable
// XDG_CONFIG_HOME nor HOME is set.
std::optional<std::filesystem::path> config_home_from_environment();

class LinuxRegistry final : public Registry {
 public:
  // `config_home` is the folder that holds the program's folder ("vellorin"); none: every
  // key fails to open.
  explicit LinuxRegistry(std::optional<std::filesystem::path> config_home);
  // The registry of the user who runs the program.
  LinuxRegistry();

  std::unique_ptr<RegistryKey> open_current_user(std::string_view path) override;

 private:
  std::optional<std::filesystem::path> config_home_;
};

}  // namespace vellorin::platform::linux_registry
