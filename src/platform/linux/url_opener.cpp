#include "platform/linux/url_opener.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace vellorin::platform::linux_url {
namespace {

// Waits for the child on a thread of its own, so that the caller never blocks and no
// zombie stays. When no thread can be had the child is left to end as it may.
void reap_later(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
  }
}

}  // namespace

std::expected<void, std::string> XdgOpen::open(const std::string& address) {
  std::string program = program_;
  std::string argument = address;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp reports a program that cannot be found or run as its result.
  const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  reap_later(pid);
  return {};
}

}  // namespace vellorin::platform::linux_url
