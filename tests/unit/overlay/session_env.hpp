#pragma once
// For the tests of what the overlay does by session: the variables that tell a Wayland
// session set for one test's lifetime (or cleared, for an X11 session), then put back.

#include <cstdlib>
#include <optional>
#include <string>

namespace vellorin::testing_support {

class SessionEnv {
 public:
  explicit SessionEnv(bool wayland) {
    for (auto& [name, value] : saved_) {
      if (const char* v = std::getenv(name)) value = v;
      unsetenv(name);
    }
    if (wayland) setenv("XDG_SESSION_TYPE", "wayland", 1);
  }
  ~SessionEnv() {
    for (auto& [name, value] : saved_) {
      if (value) setenv(name, value->c_str(), 1);
      else unsetenv(name);
    }
  }
  SessionEnv(const SessionEnv&) = delete;
  SessionEnv& operator=(const SessionEnv&) = delete;

 private:
  std::pair<const char*, std::optional<std::string>> saved_[2] = {{"XDG_SESSION_TYPE", {}}, {"WAYLAND_DISPLAY", {}}};
};

}  // namespace vellorin::testing_support
