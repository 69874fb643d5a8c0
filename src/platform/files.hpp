#pragma once
// Writing a whole file so that a failure never destroys what was there.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace vellorin::platform {

// Writes `bytes` as the file at `path`, creating it or replacing it. The bytes go into a new
// file in the same folder first (under a name of its own of fixed length, so that every name
// the file system takes can be written), which takes the file's place only once it is
// completely written and flushed to disk, so a failure leaves an existing file as it was and no partial
// file behind. A replaced file keeps its permissions; a new one gets the usual ones (0666 less
// the umask). A symbolic link at `path` is followed: its target is replaced. The error names
// the path and the reason.
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace vellorin::platform
