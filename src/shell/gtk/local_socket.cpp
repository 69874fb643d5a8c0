#include "shell/gtk/local_socket.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

namespace vellorin::shell::gtk {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxMessage = 1 << 20;  // one request line at most
// Answers that a peer has not read yet, at most; one that lets more pile up is dropped.
constexpr std::size_t kMaxUnsent = std::size_t{256} << 20;
// After an accept failed for want of descriptors or memory (or worse), the listening socket
// is not watched for this long: the condition stays, and watching would spin.
constexpr std::chrono::milliseconds kAcceptPause{250};
// The instance socket: so many connections at a time at most, each closed after so long
// without a complete request (a real start sends its one line at once).
constexpr std::size_t kMaxConnections = 16;
constexpr std::chrono::milliseconds kIdleLimit{3000};

bool peer_is_same_user(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == getuid();
}

// An abstract socket address (leading NUL, no file); the name is cut to what fits.
socklen_t abstract_address(const std::string& name, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::size_t n = std::min(name.size(), sizeof(addr.sun_path) - 1);
  std::memcpy(addr.sun_path + 1, name.data(), n);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

using Clock = std::chrono::steady_clock;

std::string dump_json(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The line that hands a second start over: its arguments and working folder, within the one
// line that the running instance reads. The program does not use a second start's arguments,
// so those that do not fit are left out, not the start.
std::string hand_over_line(const std::vector<std::string>& args, const std::string& cwd) {
  const std::size_t room = kMaxMessage - 1;  // the newline
  std::size_t used = dump_json(json{{"args", json::array()}, {"cwd", cwd}}).size();
  json kept = json::array();
  for (const std::string& arg : args) {
    const std::size_t cost = dump_json(json(arg)).size() + (kept.empty() ? 0 : 1);
    if (used + cost > room) break;
    used += cost;
    kept.push_back(arg);
  }
  std::string line = dump_json(json{{"args", std::move(kept)}, {"cwd", cwd}});
  if (line.size() > room) line = dump_json(json{{"args", json::array()}, {"cwd", ""}});  // a folder too long
  return line + "\n";
}

int until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Writes everything to a non-blocking socket, waiting for room until `deadline` at most
// (the second start only; the main loop never waits).
bool write_all(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, until(deadline)) <= 0) return false;
        continue;
      }
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One descriptor watched from the main loop: `on_ready` runs with what it is ready for, or
// with `timed_out` once its deadline has passed. A source of its own rather than
// g_unix_fd_add, so that what is watched can change without a new source.
class FdWatch {
 public:
  using Fn = std::function<void(GIOCondition ready, bool timed_out)>;
  FdWatch(int fd, GIOCondition events, Fn fn) : fd_(fd), events_(events), fn_(std::move(fn)) {
    static GSourceFuncs funcs = {nullptr, nullptr, dispatch, nullptr, nullptr, nullptr};
    source_ = g_source_new(&funcs, sizeof(Source));
    reinterpret_cast<Source*>(source_)->owner = this;
    tag_ = g_source_add_unix_fd(source_, fd, events);
    g_source_attach(source_, nullptr);
  }
  ~FdWatch() {
    reinterpret_cast<Source*>(source_)->owner = nullptr;
    g_source_destroy(source_);
    g_source_unref(source_);
  }
  FdWatch(const FdWatch&) = delete;
  FdWatch& operator=(const FdWatch&) = delete;

  // Nothing (0) takes the descriptor out of the poll altogether: not even an error wakes it.
  void watch(GIOCondition events) {
    if (events == events_) return;
    events_ = events;
    if (events == 0) {
      g_source_remove_unix_fd(source_, tag_);
      tag_ = nullptr;
    } else if (tag_ == nullptr) {
      tag_ = g_source_add_unix_fd(source_, fd_, events);
    } else {
      g_source_modify_unix_fd(source_, tag_, events);
    }
  }
  void deadline_in(std::chrono::milliseconds wait) {
    g_source_set_ready_time(source_, g_get_monotonic_time() + static_cast<gint64>(wait.count()) * 1000);
  }
  void no_deadline() { g_source_set_ready_time(source_, -1); }

 private:
  struct Source {
    GSource base;
    FdWatch* owner;
  };
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
    FdWatch* self = reinterpret_cast<Source*>(source)->owner;
    if (self == nullptr) return G_SOURCE_REMOVE;
    const GIOCondition ready =
        self->tag_ != nullptr ? g_source_query_unix_fd(source, self->tag_) : static_cast<GIOCondition>(0);
    const gint64 when = g_source_get_ready_time(source);
    const bool timed_out = when >= 0 && g_source_get_time(source) >= when;
    if (timed_out) g_source_set_ready_time(source, -1);
    if (ready == 0 && !timed_out) return G_SOURCE_CONTINUE;
    Fn fn = self->fn_;  // the call may destroy the watch
    fn(ready, timed_out);
    return G_SOURCE_CONTINUE;
  }

  GSource* source_;
  int fd_;
  gpointer tag_;
  GIOCondition events_;
  Fn fn_;
};

// One accepted connection: reads lines and hands each to `on_line`, in order; writes its
// answers as the peer takes them, never waiting for it. With an idle limit, it is closed
// once that long has passed without a complete line.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using LineFn = std::function<void(std::shared_ptr<Connection>, std::string)>;
  Connection(int fd, LineFn on_line, std::chrono::milliseconds idle_limit = {})
      : fd_(fd), idle_limit_(idle_limit), on_line_(std::move(on_line)) {}
  ~Connection() { close_now(); }

  void start() {
    self_ = shared_from_this();  // alive while it is open
    watch_ = std::make_unique<FdWatch>(fd_, kReading, [this](GIOCondition ready, bool timed_out) {
      on_ready(ready, timed_out);
    });
    if (idle_limit_.count() > 0) watch_->deadline_in(idle_limit_);
  }
  void send_line(std::string line) {
    if (fd_ < 0) return;
    unsent_.append(line);
    unsent_.push_back('\n');
    if (unsent_.size() - sent_ > kMaxUnsent) {
      close_now();  // a peer that does not read its answers
      return;
    }
    flush();
  }
  // Closes once everything queued has been written.
  void close_when_sent() {
    closing_ = true;
    if (fd_ >= 0 && sent_ == unsent_.size()) close_now();
  }
  void close_now() {
    watch_.reset();
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
    // Nothing keeps the connection now but those who still use it (they hold a reference).
    auto released = std::move(self_);
  }
  bool open() const { return fd_ >= 0; }

 private:
  static constexpr GIOCondition kReading = static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR);
  static constexpr GIOCondition kWriting = static_cast<GIOCondition>(G_IO_OUT | G_IO_HUP | G_IO_ERR);

  void flush() {
    while (sent_ < unsent_.size()) {
      ssize_t n = ::send(fd_, unsent_.data() + sent_, unsent_.size() - sent_, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // No more requests are read until the peer has taken its answers.
        if (watch_) watch_->watch(kWriting);
        return;
      }
      if (n < 0) {
        close_now();
        return;
      }
      sent_ += static_cast<std::size_t>(n);
    }
    unsent_.clear();
    sent_ = 0;
    if (closing_) {
      close_now();
      return;
    }
    if (watch_) watch_->watch(kReading);
  }

  void on_ready(GIOCondition ready, bool timed_out) {
    std::shared_ptr<Connection> keep = shared_from_this();
    if (timed_out) {
      close_now();  // no complete request in time
      return;
    }
    if (sent_ < unsent_.size()) {
      flush();  // writable again, or the peer is gone and the write says so
      return;
    }
    if ((ready & kReading) == 0 || closing_) return;
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      // The peer finished: a last line without its newline still counts.
      if (!buffer_.empty() && buffer_.size() <= kMaxMessage) on_line_(keep, std::exchange(buffer_, {}));
      close_when_sent();
      return;
    }
    buffer_.append(buf, static_cast<std::size_t>(n));
    std::size_t at;
    while ((at = buffer_.find('\n')) != std::string::npos) {
      std::string line = buffer_.substr(0, at);
      buffer_.erase(0, at + 1);
      if (idle_limit_.count() > 0 && watch_) watch_->deadline_in(idle_limit_);
      on_line_(keep, std::move(line));
      if (!open()) return;
    }
    if (buffer_.size() > kMaxMessage) close_now();
  }

  int fd_;
  std::chrono::milliseconds idle_limit_;
  std::unique_ptr<FdWatch> watch_;
  std::string buffer_;
  std::string unsent_;
  std::size_t sent_ = 0;
  bool closing_ = false;
  LineFn on_line_;
  std::shared_ptr<Connection> self_;
};

// Accepts connections of the same user on a listening socket, one per turn of the loop.
struct Listener {
  int fd = -1;
  std::unique_ptr<FdWatch> watch;
  std::function<void(int)> on_client;

  void on_ready(bool timed_out) {
    if (timed_out) {
      watch->watch(G_IO_IN);  // the pause is over
      return;
    }
    int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) return;
      // Out of descriptors (EMFILE, ENFILE) or memory, or worse: stop watching for a moment.
      watch->watch(static_cast<GIOCondition>(0));
      watch->deadline_in(kAcceptPause);
      return;
    }
    if (!peer_is_same_user(client)) {
      ::close(client);
      return;
    }
    on_client(client);
  }
  void start() {
    watch = std::make_unique<FdWatch>(fd, G_IO_IN, [this](GIOCondition, bool timed_out) { on_ready(timed_out); });
  }
  ~Listener() {
    watch.reset();
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// ---- single instance ----

struct SingleInstance::Impl {
  Listener listener;
  Handler handler;
  std::deque<std::weak_ptr<Connection>> connections;  // oldest first
};

std::string SingleInstance::default_name(const std::string& identifier, const char* display) {
  std::string name = identifier + "-" + std::to_string(getuid());
  if (std::string key = display_key(display); !key.empty()) name += "-" + key;
  return name;
}

std::string SingleInstance::display_key(const char* display) {
  if (display == nullptr || *display == '\0') return {};
  const std::string_view text(display);
  const std::size_t colon = text.rfind(':');
  // A socket path names its server by itself.
  if (colon == std::string_view::npos || text.front() == '/') return std::string(text);
  std::string_view host = text.substr(0, colon);
  if (const std::size_t slash = host.find('/'); slash != std::string_view::npos) host.remove_prefix(slash + 1);
  std::string_view number = text.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  if (number.empty() || !std::all_of(number.begin(), number.end(), is_digit)) return std::string(text);
  while (number.size() > 1 && number.front() == '0') number.remove_prefix(1);
  std::string key;
  if (!host.empty() && host != "unix") {
    for (char c : host) key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  key += ':';
  key += number;
  return key;
}

std::vector<std::string> SingleInstance::own_args() {
  std::vector<std::string> args;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::string SingleInstance::own_cwd() {
  gchar* dir = g_get_current_dir();
  std::string out = dir != nullptr ? dir : "";
  g_free(dir);
  return out;
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::string& name, const std::vector<std::string>& args,
                                                      const std::string& cwd, Role& role, std::string& note,
                                                      std::chrono::milliseconds deadline_after) {
  sockaddr_un addr{};
  socklen_t len = abstract_address(name, addr);
  const std::string line = hand_over_line(args, cwd);
  const auto deadline = Clock::now() + deadline_after;
  const auto retry_soon = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  do {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      role = Role::Alone;
      note = std::string("single instance: ") + std::strerror(errno);
      return nullptr;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
      if (::listen(fd, 16) != 0) {
        note = std::string("single instance: ") + std::strerror(errno);
        ::close(fd);
        role = Role::Alone;
        return nullptr;
      }
      role = Role::Primary;
      return std::unique_ptr<SingleInstance>(new SingleInstance(fd));
    }
    int bind_error = errno;
    ::close(fd);
    if (bind_error != EADDRINUSE) {
      role = Role::Alone;
      note = std::string("single instance: ") + std::strerror(bind_error);
      return nullptr;
    }
    // Someone holds the name: hand this start over. Not blocking: a holder that has stopped
    // taking connections must not hold this start up past the deadline.
    int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (c < 0) break;
    if (::connect(c, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
      ::close(c);
      retry_soon();  // the holder is going away, or its queue of connections is full
      continue;
    }
    if (!peer_is_same_user(c)) {
      ::close(c);
      role = Role::Alone;
      note = "single instance: the instance name is held by another user";
      return nullptr;
    }
    // Handed over once the running instance says it took the start.
    bool taken = false;
    if (write_all(c, line, deadline)) {
      ::shutdown(c, SHUT_WR);
      std::string answer;
      for (;;) {
        pollfd p{c, POLLIN, 0};
        if (poll(&p, 1, until(deadline)) <= 0) break;
        char buf[8];
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // closed without an answer: a busy holder let it go; try again
        answer.append(buf, static_cast<std::size_t>(n));
        if (answer.starts_with("ok")) {
          taken = true;
          break;
        }
      }
    }
    ::close(c);
    if (taken) {
      role = Role::Secondary;
      return nullptr;
    }
    retry_soon();
  } while (Clock::now() < deadline);
  role = Role::Unanswered;
  note = "another instance holds the instance name " + name + " and does not answer";
  return nullptr;
}

void SingleInstance::start(Handler handler) {
  impl_ = std::make_shared<Impl>();
  impl_->handler = std::move(handler);
  impl_->listener.fd = std::exchange(fd_, -1);
  std::weak_ptr<Impl> weak = impl_;
  impl_->listener.on_client = [weak](int client) {
    auto impl = weak.lock();
    if (!impl) {
      ::close(client);
      return;
    }
    // Only so many at a time: the one waiting longest makes room (it has had the most time
    // to say something), so that a flood of silent peers cannot keep a real start out.
    auto& open = impl->connections;
    std::erase_if(open, [](const std::weak_ptr<Connection>& c) {
      auto live = c.lock();
      return !live || !live->open();
    });
    if (open.size() >= kMaxConnections) {
      if (auto oldest = open.front().lock()) oldest->close_now();
      open.pop_front();
    }
    auto conn = std::make_shared<Connection>(
        client,
        [weak](std::shared_ptr<Connection> c, std::string line) {
          c->send_line("ok");
          c->close_when_sent();
          auto impl = weak.lock();
          if (!impl) return;
          json message = json::parse(line, nullptr, false);
          if (!message.is_object()) return;
          std::vector<std::string> args;
          std::string cwd;
          if (auto a = message.find("args"); a != message.end() && a->is_array()) {
            for (const auto& v : *a) {
              if (v.is_string()) args.push_back(v.get<std::string>());
            }
          }
          if (auto d = message.find("cwd"); d != message.end() && d->is_string()) cwd = d->get<std::string>();
          if (impl->handler) impl->handler(std::move(args), std::move(cwd));
        },
        kIdleLimit);
    open.push_back(conn);
    conn->start();
  };
  impl_->listener.start();
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);
}

// ---- test hook ----

struct TestHook::Impl {
  Listener listener;
  Handler handler;
  std::string path;
  ~Impl() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

namespace {

// Requests of one connection are answered one after another, in order.
struct HookQueue : std::enable_shared_from_this<HookQueue> {
  std::weak_ptr<Connection> connection;
  std::deque<std::string> lines;
  bool busy = false;     // a request waits for its answer
  bool running = false;  // next() is on the stack
  TestHook::Handler* handler = nullptr;
  std::weak_ptr<void> owner;

  void push(std::string line) {
    lines.push_back(std::move(line));
    next();
  }
  // A loop, not a recursion: an answer given at once comes back here through the reply,
  // and the requests queued behind a slow one may be many.
  void next() {
    if (running) return;
    running = true;
    auto self = shared_from_this();
    while (!busy && !lines.empty() && !owner.expired()) {
      busy = true;
      std::string line = std::move(lines.front());
      lines.pop_front();
      (*handler)(line, [self](std::string answer) {
        if (auto c = self->connection.lock()) c->send_line(std::move(answer));
        self->busy = false;
        self->next();
      });
    }
    running = false;
  }
};

}  // namespace

std::unique_ptr<TestHook> TestHook::listen(const std::string& path, Handler handler, std::string& error) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
    error = "test hook: socket path too long";
    return nullptr;
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = std::string("test hook: ") + std::strerror(errno);
    return nullptr;
  }
  // A stale socket of an earlier run is replaced; any other file there is left alone (bind fails).
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
  mode_t old = ::umask(077);
  int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (bound != 0 || ::listen(fd, 8) != 0) {
    error = std::string("test hook: ") + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<TestHook> hook(new TestHook());
  hook->impl_ = std::make_shared<Impl>();
  hook->impl_->path = path;
  hook->impl_->handler = std::move(handler);
  hook->impl_->listener.fd = fd;
  std::weak_ptr<Impl> weak = hook->impl_;
  hook->impl_->listener.on_client = [weak](int client) {
    auto impl = weak.lock();
    if (!impl) {
      ::close(client);
      return;
    }
    auto queue = std::make_shared<HookQueue>();
    queue->handler = &impl->handler;
    queue->owner = impl;
    auto conn = std::make_shared<Connection>(
        client, [queue](std::shared_ptr<Connection>, std::string line) { queue->push(std::move(line)); });
    queue->connection = conn;
    conn->start();
  };
  hook->impl_->listener.start();
  return hook;
}

TestHook::~TestHook() = default;

}  // namespace vellorin::shell::gtk
