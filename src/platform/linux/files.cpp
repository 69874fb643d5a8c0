#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/file_names.hpp"

namespace vellorin::platform {

namespace {

std::unexpected<std::string> failure(const std::filesystem::path& path, int error) {
  return std::unexpected("could not write " + display_name(path) + ": " + std::strerror(error));
}

// Closes the descriptor and removes the half-written file unless it was kept.
class TempFile {
 public:
  TempFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  int close() {
    const int rc = ::close(std::exchange(fd_, -1));
    return rc == 0 ? 0 : errno;
  }
  void keep() { kept_ = true; }

 private:
  int fd_;
  std::filesystem::path path_;
  bool kept_ = false;
};

std::filesystem::path resolved(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(path, ec)) return path;
  auto target = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : target;
}

// The temporary file beside `path`, under a name of fixed length: one made from the file's
// name would be too long for the file system when the name itself is near the limit (255
// bytes). The process id and a counter tell the writers apart; a name that is taken (left by
// an earlier process of the same id) is passed over. The descriptor, or -1 with errno set.
int create_temporary(const std::filesystem::path& path, std::filesystem::path& temp) {
  static std::atomic<std::uint32_t> counter{0};
  const auto pid = static_cast<std::uint32_t>(::getpid());
  for (int tries = 0; tries < 100; ++tries) {
    char name[32];
    std::snprintf(name, sizeof name, ".vellorin-%08" PRIx32 "%08" PRIx32 ".tmp", pid, counter.fetch_add(1));
    temp = path;
    temp.replace_filename(name);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

std::expected<void, std::string> replace_file(const std::filesystem::path& requested,
                                              std::span<const std::uint8_t> bytes) {
  const std::filesystem::path path = resolved(requested);
  if (path.filename().empty()) return failure(requested, EISDIR);
  struct stat existing{};
  const bool replaces = ::stat(path.c_str(), &existing) == 0;
  if (replaces && S_ISDIR(existing.st_mode)) return failure(requested, EISDIR);

  std::filesystem::path temp;
  const int fd = create_temporary(path, temp);
  if (fd < 0) return failure(requested, errno);
  TempFile file(fd, temp);

  if (replaces && ::fchmod(file.fd(), existing.st_mode & 07777) != 0) return failure(requested, errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(file.fd(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(requested, errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(file.fd()) != 0) return failure(requested, errno);
  if (int error = file.close(); error != 0) return failure(requested, error);
  if (::rename(temp.c_str(), path.c_str()) != 0) return failure(requested, errno);
  file.keep();
  return {};
}

}  // namespace vellorin::platform
