#include "shell/gtk/held_bytes.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <random>
#include <utility>

#include "shell/gtk/app.hpp"

namespace vellorin::shell::gtk {
namespace {

// Several captures may be in flight at once (the lens's refresh loop and a screen grab).
constexpr std::size_t kMaxHeld = 8;

struct Held {
  std::string token;
  std::string data;
};

std::deque<Held>& held() {
  static std::deque<Held> items;
  return items;
}

}  // namespace

// Not guessable, so that nothing but the page the reply went to finds the bytes.
std::string new_answer_token() {
  static std::random_device device;
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(device()));
    token += part;
  }
  return token;
}

int sealed_memory_file(std::string_view data) {
  if (data.empty()) return -1;
  const int fd = memfd_create("vellorin-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string hold_bytes(std::string data) {
  auto& items = held();
  while (items.size() >= kMaxHeld) items.pop_front();
  std::string token = new_answer_token();
  std::string address = std::string(kOrigin) + std::string(kHeldBytesPath) + token;
  items.push_back({std::move(token), std::move(data)});
  return address;
}

std::optional<std::string> take_held_bytes(std::string_view path) {
  if (!path.starts_with(kHeldBytesPath)) return std::nullopt;
  std::string_view token = path.substr(kHeldBytesPath.size());
  auto& items = held();
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (it->token != token) continue;
    std::string data = std::move(it->data);
    items.erase(it);
    return data;
  }
  return std::nullopt;
}

}  // namespace vellorin::shell::gtk
