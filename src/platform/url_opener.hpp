#pragma once
// Opening a web address with the desktop's handler for it (the default browser for https).
//
// Implementations: linux/ (xdg-open) and fake/ (records what it was asked, for tests).

#include <expected>
#include <string>

namespace vellorin::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Starts the handler for `address` and returns without waiting for it. The error is the
  // system's text when the handler cannot be started.
  virtual std::expected<void, std::string> open(const std::string& address) = 0;
};

}  // namespace vellorin::platform
