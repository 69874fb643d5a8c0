#pragma once
// A URL opener for tests: records the argument list it would start the handler with, and
// fails with a scripted text when told to.

#include <mutex>
#include <optional>
#include <vector>

#include "platform/url_opener.hpp"

namespace vellorin::platform::fake {

class FakeUrlOpener final : public UrlOpener {
 public:
  std::expected<void, std::string> open(const std::string& address) override {
    std::lock_guard<std::mutex> g(mutex_);
    if (failure) return std::unexpected(*failure);
    started.push_back({"xdg-open", address});
    return {};
  }
  // The argument lists of the handlers started, program name first.
  std::vector<std::vector<std::string>> started;
  std::optional<std::string> failure;

 private:
  std::mutex mutex_;
};

}  // namespace vellorin::platform::fake
