/*
 * Backs the registry interface with files under the configuration folder. open_current_user
 * matches the key path, without regard to case, against a table of known keys and returns a
 * FileKey for that key's subfolder. FileKey::read matches the value name the same way against a
 * table of value files, reads at most one byte past the size limit, strips one line end and
 * converts the bytes to UTF-16. No file or folder is touched until a value is read.
 */
#include "platform/linux/registry.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstddef>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "platform/text.hpp"

namespace vellorin::platform::linux_registry {

namespace {

bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // The casts to unsigned char keep bytes above 0x7F valid for tolower; names of different
    // length never match.
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

struct KeyFolder {
  std::string_view key;
  std::string_view folder;
};
constexpr std::array key_folders{KeyFolder{"Software\\Vellorin", "vellorin"}};

struct ValueFile {
  std::string_view value;
  std::string_view file;
};
constexpr std::array value_files{ValueFile{"Language", "installer-language"}};

// A value file longer than this is unreadable: a value is a few bytes (a language identifier),
// and a larger file is never read whole into memory.
constexpr std::size_t kMaxValueFileBytes = 64;

class FileKey final : public RegistryKey {
 public:
  explicit FileKey(std::filesystem::path folder) : folder_(std::move(folder)) {}

  std::expected<RegistryValue, ReadError> read(std::string_view name) override {
    const auto known = std::ranges::find_if(value_files, [&](const ValueFile& v) { return same_name(v.value, name); });
    if (known == value_files.end()) return std::unexpected(ReadError::missing);
    const std::filesystem::path file = folder_ / known->file;

    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    // Not-found is tested before ec, so a missing file reports missing and not unreadable; status
    // follows links, so a link to a regular file reads.
    if (status.type() == std::filesystem::file_type::not_found) return std::unexpected(ReadError::missing);
    if (ec || status.type() != std::filesystem::file_type::regular) return std::unexpected(ReadError::unreadable);

    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected(ReadError::unreadable);
    // One byte over the limit shows a file that is too large: a 64-byte file gives gcount 64 and
    // is read, a 100-byte one gives 65 and is refused.
    std::string bytes(kMaxValueFileBytes + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A short read sets only eof and fail, so only bad counts as an error.
    if (in.bad()) return std::unexpected(ReadError::unreadable);
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kMaxValueFileBytes) return std::unexpected(ReadError::unreadable);

    // Only one line end goes: 1031 followed by two newlines keeps one newline in the value.
    if (bytes.ends_with("\r\n")) {
      bytes.resize(bytes.size() - 2);
    } else if (bytes.ends_with('\n')) {
      bytes.pop_back();
    }
    return RegistryValue{ValueType::string, utf16_from_utf8(bytes)};
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace

std::optional<std::filesystem::path> config_home_from_environment() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') {
    std::filesystem::path path(xdg);
    if (path.is_absolute()) return path;
  }
  // Any non-empty HOME is used here, relative or not.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / ".config";
  }
  return std::nullopt;
}

LinuxRegistry::LinuxRegistry(std::optional<std::filesystem::path> config_home)
    : config_home_(std::move(config_home)) {}

LinuxRegistry::LinuxRegistry() : LinuxRegistry(config_home_from_environment()) {}

std::unique_ptr<RegistryKey> LinuxRegistry::open_current_user(std::string_view path) {
  if (!config_home_) return nullptr;
  const auto known = std::ranges::find_if(key_folders, [&](const KeyFolder& k) { return same_name(k.key, path); });
  if (known == key_folders.end()) return nullptr;
  return std::make_unique<FileKey>(*config_home_ / known->folder);
}

}  // namespace vellorin::platform::linux_registry
