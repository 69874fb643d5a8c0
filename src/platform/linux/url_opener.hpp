#pragma once
// Opening an address with xdg-open, the desktop's handler for web addresses.
//
// The program is found on PATH and started with exactly two arguments, its name and the
// address: no shell reads the address, so nothing in it can become a command. Environment,
// working folder and standard handles are inherited. open() does not wait for the program;
// a thread of its own waits for it to end, so no finished child is left behind.

#include <string>

#include "platform/url_opener.hpp"

namespace vellorin::platform::linux_url {

class XdgOpen final : public UrlOpener {
 public:
  // `program`: the handler to start, looked up on PATH (xdg-open unless a test says).
  explicit XdgOpen(std::string program = "xdg-open") : program_(std::move(program)) {}
  std::expected<void, std::string> open(const std::string& address) override;

 private:
  std::string program_;
};

}  // namespace vellorin::platform::linux_url
