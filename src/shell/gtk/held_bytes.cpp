/*
 * Answer bytes are kept in memory under random tokens until one fetch takes them out, and sealed
 * memory files are made for bytes passed by descriptor. `bytes_` stays equal to the sum of the
 * held data sizes across hold, take and release.
 */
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

HeldAnswers& held_answers() {
  static HeldAnswers answers;
  return answers;
}

// Not guessable, so that nothing but the page the reply went to finds the bytes.
std::string new_answer_token() {
  // Four 32-bit draws of 8 hex digits each make 32 digits; `part` has room for the 8 and the NUL.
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
    // A write of 0 bytes counts as failure, so a stuck write cannot loop forever.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  // After F_SEAL_SEAL no seal can be added or removed, so the size and contents stay fixed for
  // whoever maps it.
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string HeldAnswers::hold(std::string data, const void* owner) {
  // With a 512 MiB bound, holding 300 MiB and adding 300 MiB drops the oldest answers until the
  // total fits. Answers larger than the bound empty the deque and are still held.
  while (!items_.empty() && bytes_ + data.size() > max_bytes_) {
    bytes_ -= items_.front().data.size();
    items_.pop_front();
  }
  std::string token = new_answer_token();
  std::string address = std::string(kOrigin) + std::string(kHeldBytesPath) + token;
  bytes_ += data.size();
  items_.push_back({std::move(token), std::move(data), owner});
  return address;
}

std::optional<std::string> HeldAnswers::take(std::string_view path) {
  // For example, "/.answer/abc" gives the token "abc".
  if (!path.starts_with(kHeldBytesPath)) return std::nullopt;
  std::string_view token = path.substr(kHeldBytesPath.size());
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->token != token) continue;
    std::string data = std::move(it->data);
    items_.erase(it);
    bytes_ -= data.size();
    return data;
  }
  return std::nullopt;
}

void HeldAnswers::release(const void* owner) {
  // One pass drops every answer of `owner` and subtracts its size.
  std::erase_if(items_, [&](const Held& item) {
    if (item.owner != owner) return false;
    bytes_ -= item.data.size();
    return true;
  });
}

}  // namespace vellorin::shell::gtk
