#pragma once
// Unix stream sockets served from the GLib main loop: the single-instance channel and the
// test hook. Line-delimited messages, peers of the same user only. The loop never waits for
// a peer: answers are written as the peer takes them, and an accept that fails for want of
// descriptors pauses the listening instead of spinning.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellorin::shell::gtk {

// The single-instance service: an abstract Unix socket named from the application
// identifier, the user id and the X display (one instance per user and display). Binding the name decides the one primary among simultaneous
// starts; a later start connects, hands over its arguments and working folder, and ends.
class SingleInstance {
 public:
  using Handler = std::function<void(std::vector<std::string> args, std::string cwd)>;
  enum class Role { Primary, Secondary, Unanswered, Alone };
  static constexpr std::chrono::milliseconds kHandOverDeadline{5000};

  // Claims `name`. Primary: the returned object holds the name (start() serves it).
  // Secondary: the running instance has taken `args` and `cwd`; nothing is returned.
  // Unanswered: another instance holds the name but has not taken the start before the
  // deadline; `note` says so. Alone: the name cannot be had; `note` says why.
  static std::unique_ptr<SingleInstance> claim(const std::string& name, const std::vector<std::string>& args,
                                               const std::string& cwd, Role& role, std::string& note,
                                               std::chrono::milliseconds deadline = kHandOverDeadline);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Serves later starts from the main loop; `handler` runs on the main thread. At most 16
  // connections at a time (a new one closes the oldest), each closed after 3 s without its
  // line.
  void start(Handler handler);

  // The default name: identifier, user id and the display as display_key() gives it (none
  // without a display).
  static std::string default_name(const std::string& identifier, const char* display);
  // One text for each X display, whichever way $DISPLAY writes it: the screen and a protocol
  // are dropped, a local display is ":N" (also "unix:N", "unix/:N" and ":0N"), a display on
  // another host "host:N" with the host in lower case. Empty for no display; a value without a
  // display number is kept as it is.
  static std::string display_key(const char* display);
  // This process's command line and working folder.
  static std::vector<std::string> own_args();
  static std::string own_cwd();

 private:
  explicit SingleInstance(int fd) : fd_(fd) {}
  struct Impl;
  int fd_ = -1;
  unsigned watch_ = 0;
  std::shared_ptr<Impl> impl_;
};

// The test hook: a Unix socket at a path; each request line gets one answer line, in order.
class TestHook {
 public:
  using Reply = std::function<void(std::string line)>;
  using Handler = std::function<void(const std::string& line, Reply reply)>;

  static std::unique_ptr<TestHook> listen(const std::string& path, Handler handler, std::string& error);
  ~TestHook();
  TestHook(const TestHook&) = delete;
  TestHook& operator=(const TestHook&) = delete;

 private:
  TestHook() = default;
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace vellorin::shell::gtk
