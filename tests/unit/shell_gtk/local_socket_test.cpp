// The local sockets of the gtk backend, served from the GLib main loop: what a peer sends,
// however malformed, large or slow, must neither crash the program nor hold up its loop.

#include "shell/gtk/local_socket.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vellorin::shell::gtk {
namespace {

using namespace std::chrono_literals;

// Runs the default main context until `done` or the time is up; false when the time ran out.
bool run_loop_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Wakes the loop now and then, so that `done` is seen also when nothing arrives.
  const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool in_time = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      in_time = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return in_time;
}

std::string unique_name(const char* what) {
  static int counter = 0;
  return std::string("vellorin-unit-") + what + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// A client of a socket: connects, sends, reads everything until the other side closes.
class Client {
 public:
  static std::optional<Client> abstract(const std::string& name) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    return connect_to(addr, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size()));
  }
  static std::optional<Client> path(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return connect_to(addr, sizeof addr);
  }
  Client(Client&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Client& operator=(Client&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  // False when the other side stopped taking data.
  bool send(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void finish_sending() { ::shutdown(fd_, SHUT_WR); }
  // Everything until the other side closes (or `lines` newlines have come).
  std::string read_all(std::size_t lines = SIZE_MAX) {
    std::string out;
    char buf[65536];
    std::size_t seen = 0;
    while (seen < lines) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) seen += buf[i] == '\n';
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  explicit Client(int fd) : fd_(fd) {}
  static std::optional<Client> connect_to(const sockaddr_un& addr, socklen_t len) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    timeval limit{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);  // a stuck peer fails the test, not hangs it
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
      ::close(fd);
      return std::nullopt;
    }
    return Client(fd);
  }
  int fd_;
};

// One name per X display: the ways of writing the same display give one key, different
// displays (another number, another host) different keys.
TEST(SingleInstance, TheNameHoldsTheDisplayWhicheverWayItIsWritten) {
  struct Case {
    const char* display;
    const char* key;
  };
  const Case cases[] = {
      {":0", ":0"},
      {":0.0", ":0"},
      {":0.1", ":0"},
      {"unix:0", ":0"},
      {"unix/:0", ":0"},
      {"unix:0.0", ":0"},
      {":00", ":0"},
      {":1", ":1"},
      {":10", ":10"},
      {":10.2", ":10"},
      {"localhost:10.0", "localhost:10"},
      {"tcp/LocalHost:10", "localhost:10"},
      {"Build-Host.example:2", "build-host.example:2"},
      {"/tmp/launch-x/org.x:0", "/tmp/launch-x/org.x:0"},  // a socket path, as it is
      {"no-number", "no-number"},
      {"host:", "host:"},
      {":x.0", ":x.0"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SingleInstance::display_key(c.display), c.key) << c.display;
  EXPECT_EQ(SingleInstance::display_key(nullptr), "");

  const std::string uid = std::to_string(getuid());
  EXPECT_EQ(SingleInstance::default_name("org.example.app", ":1.0"), "org.example.app-" + uid + "-:1");
  EXPECT_EQ(SingleInstance::default_name("org.example.app", "unix:1"), "org.example.app-" + uid + "-:1");
  EXPECT_NE(SingleInstance::default_name("org.example.app", ":0"), SingleInstance::default_name("org.example.app", ":1"));
  EXPECT_EQ(SingleInstance::default_name("org.example.app", nullptr), "org.example.app-" + uid);
  EXPECT_EQ(SingleInstance::default_name("org.example.app", ""), "org.example.app-" + uid);
}

TEST(SingleInstance, PeersSendingGarbageDoNotStopTheHandOver) {
  const std::string name = unique_name("single");
  SingleInstance::Role role = SingleInstance::Role::Alone;
  std::string note;
  auto primary = SingleInstance::claim(name, {"first"}, "/", role, note);
  ASSERT_EQ(role, SingleInstance::Role::Primary) << note;
  ASSERT_TRUE(primary);
  std::vector<std::pair<std::vector<std::string>, std::string>> handed;
  primary->start([&](std::vector<std::string> args, std::string cwd) { handed.emplace_back(std::move(args), cwd); });

  std::atomic<bool> done{false};
  std::vector<std::string> closed;  // what each hostile peer saw before the other side closed
  SingleInstance::Role second_role = SingleInstance::Role::Alone;
  std::optional<Client> silent;
  std::thread peers([&] {
    // One that connects and says nothing stays connected throughout.
    silent = Client::abstract(name);
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    const std::string garbage[] = {
        "not json\n",
        "\xff\xfe\x00\x01\n",
        deep + "\n",
        std::string(3 << 20, 'x'),  // a line longer than a message may be, without its end
        R"({"args": [1, "kept", null, {"a": 2}], "cwd": 5})" "\n",
        R"({"args": "not a list"})",  // the last line needs no newline
    };
    for (const auto& g : garbage) {
      auto c = Client::abstract(name);
      if (!c) {
        closed.push_back("no connection");
        continue;
      }
      c->send(g);
      c->finish_sending();
      closed.push_back(c->read_all());
    }
    std::string second_note;
    SingleInstance::claim(name, {"second", "x y"}, "/tmp", second_role, second_note);
    done = true;
  });
  const bool finished = run_loop_until([&] { return done.load(); });
  peers.join();
  ASSERT_TRUE(finished);

  // Each peer was let go; what could be read as a message was handed over, the rest dropped.
  ASSERT_EQ(closed.size(), 6u);
  EXPECT_EQ(closed[0], "ok\n");
  EXPECT_EQ(closed[3], "") << "an endless line is cut off, not answered";
  EXPECT_EQ(second_role, SingleInstance::Role::Secondary);
  ASSERT_EQ(handed.size(), 3u);
  EXPECT_EQ(handed[0].first, std::vector<std::string>{"kept"});
  EXPECT_EQ(handed[0].second, "");
  EXPECT_EQ(handed[1].first, std::vector<std::string>{});
  EXPECT_EQ(handed[2].first, (std::vector<std::string>{"second", "x y"}));
  EXPECT_EQ(handed[2].second, "/tmp");
}

TEST(SingleInstance, AHolderThatTakesNoConnectionsDoesNotHangTheStart) {
  // A holder of the name that has stopped accepting, with its queue of connections full.
  const std::string name = unique_name("stuck");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  int holder = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::listen(holder, 0), 0);
  std::vector<int> waiting;
  for (int i = 0; i < 4; ++i) {
    int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::connect(c, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
      waiting.push_back(c);
    } else {
      ::close(c);
    }
  }
  ASSERT_FALSE(waiting.empty());

  std::atomic<bool> done{false};
  SingleInstance::Role role = SingleInstance::Role::Primary;
  std::string note;
  std::thread start([&] {
    SingleInstance::claim(name, {"x"}, "/", role, note, 1s);
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  const bool in_time = done.load();
  ::close(holder);  // lets a start that hangs go on, so that the test can end
  start.join();
  for (int c : waiting) ::close(c);
  ASSERT_TRUE(in_time) << "the start waited for the stuck holder";
  EXPECT_EQ(role, SingleInstance::Role::Unanswered);
  EXPECT_EQ(note, "another instance holds the instance name " + name + " and does not answer");
}

TEST(TestHook, RequestsQueuedBehindASlowOneAreAllAnsweredInOrder) {
  gchar* dir = g_dir_make_tmp("vellorin-hook-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  const std::string path = std::string(dir) + "/hook.sock";
  std::optional<TestHook::Reply> slow;
  std::string error;
  auto hook = TestHook::listen(
      path,
      [&](const std::string& line, TestHook::Reply reply) {
        if (line == "slow") {
          slow = std::move(reply);  // answered later, from the loop
        } else {
          reply(line);
        }
      },
      error);
  ASSERT_TRUE(hook) << error;

  constexpr int kQueued = 200000;
  std::atomic<bool> sent{false}, done{false};
  std::string answers;
  std::thread client([&] {
    auto c = Client::path(path);
    if (!c) {
      done = true;
      return;
    }
    std::string requests = "slow\n";
    for (int i = 0; i < kQueued; ++i) requests += std::to_string(i) + "\n";
    std::thread reader([&] { answers = c->read_all(kQueued + 1); });
    c->send(requests);
    sent = true;
    reader.join();
    done = true;
  });
  // The slow answer comes once everything behind it has arrived and waits.
  bool answered_slow = false;
  const bool finished = run_loop_until([&] {
    if (!answered_slow && slow && sent.load()) {
      // Read what is still in the socket before the queue moves on.
      for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
      answered_slow = true;
      (*slow)("slow done");
    }
    return done.load();
  }, 90s);  // 200,000 requests take seconds under the sanitizers on a busy machine
  client.join();
  hook.reset();
  ::rmdir(dir);
  g_free(dir);
  ASSERT_TRUE(finished);

  std::string expected = "slow done\n";
  for (int i = 0; i < kQueued; ++i) expected += std::to_string(i) + "\n";
  EXPECT_EQ(answers.size(), expected.size());
  EXPECT_TRUE(answers == expected) << "answers out of order or missing";
}

}  // namespace
}  // namespace vellorin::shell::gtk

namespace vellorin::shell::gtk {
namespace {

TEST(TestHook, AFileThatIsNoSocketIsLeftAloneAtTheHookPath) {
  gchar* dir = g_dir_make_tmp("vellorin-hook-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  const std::string path = std::string(dir) + "/not-a-socket";
  { std::ofstream(path) << "keep me"; }
  std::string error;
  auto hook = TestHook::listen(path, [](const std::string&, TestHook::Reply) {}, error);
  EXPECT_FALSE(hook);
  EXPECT_FALSE(error.empty());
  std::ifstream in(path);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "keep me");
  std::remove(path.c_str());
  ::rmdir(dir);
  g_free(dir);
}

}  // namespace
}  // namespace vellorin::shell::gtk

namespace vellorin::shell::gtk {
namespace {

// A primary instance under a name of its own, recording what it is handed.
struct Primary {
  std::string name = unique_name("primary");
  std::unique_ptr<SingleInstance> instance;
  std::vector<std::vector<std::string>> handed;
  Primary() {
    SingleInstance::Role role = SingleInstance::Role::Alone;
    std::string note;
    instance = SingleInstance::claim(name, {"first"}, "/", role, note);
    EXPECT_EQ(role, SingleInstance::Role::Primary) << note;
    if (instance) instance->start([this](std::vector<std::string> args, std::string) { handed.push_back(args); });
  }
};

// True once the other side has closed the connection (without waiting).
bool closed_by_peer(int fd) {
  char c;
  ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

int connect_abstract(const std::string& name) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr),
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// More arguments than one message may hold: the start is handed over at once with those that
// fit, in their order (the program does not use them), never taken for a hung instance.
TEST(SingleInstance, ASecondStartWithHugeArgumentsIsHandedOverAtOnce) {
  Primary primary;
  ASSERT_TRUE(primary.instance);
  std::vector<std::string> args{"vellorin"};
  for (int i = 0; i < 1400; ++i) args.push_back(std::to_string(i) + std::string(1000, i % 2 ? 'a' : '"'));
  args.push_back("after the limit");
  SingleInstance::Role role = SingleInstance::Role::Alone;
  std::string note;
  std::atomic<bool> done{false};
  const auto started = std::chrono::steady_clock::now();
  std::thread second([&] {
    SingleInstance::claim(primary.name, args, "/tmp", role, note);
    done = true;
  });
  const bool in_time = run_loop_until([&] { return done.load() && !primary.handed.empty(); });
  second.join();
  ASSERT_TRUE(in_time);
  EXPECT_EQ(role, SingleInstance::Role::Secondary) << note;
  EXPECT_LT(std::chrono::steady_clock::now() - started, SingleInstance::kHandOverDeadline);
  ASSERT_EQ(primary.handed.size(), 1u);
  const auto& handed = primary.handed[0];
  ASSERT_GT(handed.size(), 100u);
  ASSERT_LT(handed.size(), args.size());
  EXPECT_TRUE(std::equal(handed.begin(), handed.end(), args.begin()));
}

TEST(SingleInstance, OutOfDescriptorsTheListeningPausesInsteadOfSpinningAndThenGoesOn) {
  Primary primary;
  ASSERT_TRUE(primary.instance);
  // Peers waiting to be accepted, then every descriptor used up: each accept fails.
  std::vector<int> peers;
  for (int i = 0; i < 4; ++i) {
    int fd = connect_abstract(primary.name);
    ASSERT_GE(fd, 0);
    peers.push_back(fd);
  }
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit tight = old;
  tight.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<int> filler;
  for (int fd; (fd = ::dup(0)) >= 0;) filler.push_back(fd);
  ASSERT_EQ(errno, EMFILE);

  // What the loop does meanwhile: a spinning accept would be dispatched on every turn.
  int dispatched = 0;
  const auto until = std::chrono::steady_clock::now() + 600ms;
  while (std::chrono::steady_clock::now() < until) {
    if (g_main_context_iteration(nullptr, FALSE)) {
      ++dispatched;
    } else {
      std::this_thread::sleep_for(1ms);
    }
  }
  EXPECT_LT(dispatched, 40) << "the failing accept was retried without a pause";

  // Descriptors free again: the waiting peers are served.
  for (int fd : filler) ::close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  ASSERT_TRUE(::send(peers[0], "{\"args\":[\"after\"]}\n", 19, MSG_NOSIGNAL) == 19);
  EXPECT_TRUE(run_loop_until([&] { return !primary.handed.empty(); }));
  ASSERT_EQ(primary.handed.size(), 1u);
  EXPECT_EQ(primary.handed[0], std::vector<std::string>{"after"});
  for (int fd : peers) ::close(fd);
}

TEST(SingleInstance, SilentPeersAreCappedAndTimedOutWhileARealStartIsHandedOver) {
  Primary primary;
  ASSERT_TRUE(primary.instance);
  // Far more silent peers than may be open at once; the queue of waiting ones is short, so
  // they keep trying, as a flood does.
  constexpr int kSilent = 200;
  std::vector<int> silent;
  std::atomic<bool> stop{false};
  SingleInstance::Role role = SingleInstance::Role::Alone;
  std::string note;
  std::atomic<bool> handed_over{false};
  std::thread flood([&] {
    while (!stop && silent.size() < static_cast<std::size_t>(kSilent)) {
      int fd = connect_abstract(primary.name);
      if (fd >= 0) {
        silent.push_back(fd);
      } else {
        std::this_thread::sleep_for(1ms);
      }
    }
  });
  std::thread second([&] {
    std::this_thread::sleep_for(50ms);  // into the middle of the flood
    SingleInstance::claim(primary.name, {"second"}, "/", role, note);
    handed_over = true;
  });
  const bool in_time = run_loop_until([&] { return handed_over.load(); });
  second.join();
  stop = true;
  flood.join();
  ASSERT_TRUE(in_time);
  EXPECT_EQ(role, SingleInstance::Role::Secondary) << note;
  ASSERT_FALSE(primary.handed.empty());
  EXPECT_EQ(primary.handed.back(), std::vector<std::string>{"second"});

  // Once every peer was taken, 16 are open, the newest; they are let go after a while.
  const auto open_now = [&] {
    int open = 0;
    for (int fd : silent) open += !closed_by_peer(fd);
    return open;
  };
  EXPECT_TRUE(run_loop_until([&] { return open_now() <= 16; }, 2s)) << open_now() << " still open";
  const bool all_closed = run_loop_until([&] {
    for (int fd : silent) {
      if (!closed_by_peer(fd)) return false;
    }
    return true;
  });
  EXPECT_TRUE(all_closed) << "silent peers were kept";
  for (int fd : silent) ::close(fd);
}

TEST(TestHook, APeerThatNeverReadsDoesNotHoldUpTheLoop) {
  gchar* dir = g_dir_make_tmp("vellorin-hook-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  const std::string path = std::string(dir) + "/hook.sock";
  const std::string big(1 << 20, 'x');
  std::string error;
  auto hook = TestHook::listen(
      path, [&](const std::string& line, TestHook::Reply reply) { reply(line == "big" ? big : line); }, error);
  ASSERT_TRUE(hook) << error;

  // One peer asks for many large answers and never reads them.
  auto stuck = Client::path(path);
  ASSERT_TRUE(stuck);
  std::string requests;
  for (int i = 0; i < 64; ++i) requests += "big\n";
  ASSERT_TRUE(stuck->send(requests));

  std::atomic<bool> done{false};
  std::string answer;
  std::thread other([&] {
    std::this_thread::sleep_for(100ms);
    if (auto c = Client::path(path)) {
      c->send("ping\n");
      answer = c->read_all(1);
    }
    done = true;
  });
  // A limit only for a loop that is held up for good: a loaded machine may take long to write
  // the stuck peer's answers into its socket's buffer.
  const bool answered = run_loop_until([&] { return done.load(); }, 60s);
  other.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(answer, "ping\n");
  hook.reset();
  ::unlink(path.c_str());
  ::rmdir(dir);
  g_free(dir);
}

}  // namespace
}  // namespace vellorin::shell::gtk
