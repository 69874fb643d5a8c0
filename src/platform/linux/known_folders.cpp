/*
 * Finds the user's home and pictures folders. The home comes from HOME when that is absolute, else
 * from the account's entry in the password database; the configuration folder comes from the
 * registry module's environment lookup, and both are fixed at construction. pictures() takes the
 * last usable XDG_PICTURES_DIR line of user-dirs.dirs, expanding a leading $HOME, and accepts the
 * result only if it is an existing folder. profile() hands back the home as it is, without
 * checking that it exists.
 */
#include "platform/linux/known_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/linux/registry.hpp"

namespace vellorin::platform::linux_folders {

namespace {

std::optional<std::filesystem::path> home_from_environment() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return std::filesystem::path(home);
  // sysconf gives -1 when the system sets no limit; then a 16384-byte buffer is used.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r can return 0 with no entry found, so both the result and the pointer are checked; a
  // relative home is refused, as a relative HOME is.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

bool is_folder(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload makes a path that cannot be examined count as no folder instead of
  // throwing.
  return std::filesystem::is_directory(path, ec);
}

// The value of XDG_PICTURES_DIR in a user-dirs.dirs file: "$HOME/..." or an absolute path,
// in double quotes, with backslash escapes.
std::optional<std::filesystem::path> listed_pictures(const std::filesystem::path& file,
                                                     const std::optional<std::filesystem::path>& home) {
  std::ifstream in(file);
  std::optional<std::filesystem::path> found;
  // Each matching line overwrites found, so the last usable one wins; a file that cannot be opened
  // yields none.
  for (std::string line; std::getline(in, line);) {
    std::string_view rest(line);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    constexpr std::string_view key = "XDG_PICTURES_DIR=\"";
    if (!rest.starts_with(key)) continue;
    rest.remove_prefix(key.size());
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '\\' && i + 1 < rest.size()) {
        value.push_back(rest[++i]);
      } else if (rest[i] == '"') {
        closed = true;
        break;
      } else {
        value.push_back(rest[i]);
      }
    }
    if (!closed) continue;
    if (value.starts_with("$HOME")) {
      if (!home) continue;
      // Example: home /home/u and value $HOME/Pictures give /home/u/Pictures; $HOME alone gives
      // the home itself; $HOMEx is skipped.
      std::string_view tail = std::string_view(value).substr(5);
      if (!tail.empty() && tail.front() != '/') continue;
      found = std::filesystem::path(home->native() + std::string(tail));
    } else if (value.starts_with('/')) {
      found = std::filesystem::path(value);
    }
  }
  return found;
}

}  // namespace

LinuxKnownFolders::LinuxKnownFolders()
    : LinuxKnownFolders(home_from_environment(), linux_registry::config_home_from_environment()) {}

LinuxKnownFolders::LinuxKnownFolders(std::optional<std::filesystem::path> home,
                                     std::optional<std::filesystem::path> config_home)
    : home_(std::move(home)), config_home_(std::move(config_home)) {}

std::expected<std::filesystem::path, std::string> LinuxKnownFolders::profile() {
  if (!home_) return std::unexpected("the home folder is not known");
  return *home_;
}

std::expected<std::filesystem::path, std::string> LinuxKnownFolders::pictures() {
  std::optional<std::filesystem::path> folder;
  if (config_home_) folder = listed_pictures(*config_home_ / "user-dirs.dirs", home_);
  // The default is tried only when the file gave no path; a listed folder that does not exist is
  // not replaced by it, and the call fails.
  if (!folder && home_) folder = *home_ / "Pictures";
  if (!folder || !is_folder(*folder)) return std::unexpected("the pictures folder was not found");
  return *folder;
}

}  // namespace vellorin::platform::linux_folders
