#include "shell/gtk/local_socket.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

namespace vellorin::shell::gtk {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxMessage = 1 << 20;  // one request line at most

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

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 5000) <= 0) return false;
        continue;
      }
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One accepted connection: reads lines, hands each to `on_line`, in order.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using LineFn = std::function<void(std::shared_ptr<Connection>, std::string)>;
  Connection(int fd, LineFn on_line) : fd_(fd), on_line_(std::move(on_line)) {}
  ~Connection() { close_now(); }

  void start() {
    self_ = shared_from_this();  // alive while the watch is
    watch_ = g_unix_fd_add(fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_ready, this);
  }
  void send_line(std::string line) {
    if (fd_ < 0) return;
    line.push_back('\n');
    if (!write_all(fd_, line)) close_now();
  }
  void close_now() {
    if (watch_ != 0) {
      g_source_remove(watch_);
      watch_ = 0;
    }
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
    // The watch kept the connection; without it nothing does (whoever still uses it holds
    // a reference of its own).
    auto released = std::move(self_);
  }
  bool open() const { return fd_ >= 0; }

 private:
  static gboolean on_ready(gint, GIOCondition, gpointer data) {
    auto* c = static_cast<Connection*>(data);
    std::shared_ptr<Connection> keep = c->shared_from_this();
    char buf[65536];
    ssize_t n = ::recv(c->fd_, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
    if (n <= 0) {
      // The peer finished: a last line without its newline still counts.
      if (!c->buffer_.empty() && c->buffer_.size() <= kMaxMessage) c->on_line_(keep, std::exchange(c->buffer_, {}));
      c->watch_ = 0;
      c->self_.reset();
      return G_SOURCE_REMOVE;
    }
    c->buffer_.append(buf, static_cast<std::size_t>(n));
    std::size_t at;
    while ((at = c->buffer_.find('\n')) != std::string::npos) {
      std::string line = c->buffer_.substr(0, at);
      c->buffer_.erase(0, at + 1);
      c->on_line_(keep, std::move(line));
      if (!c->open()) break;
    }
    if (c->buffer_.size() > kMaxMessage) {
      c->close_now();
      c->self_.reset();
      return G_SOURCE_REMOVE;
    }
    if (!c->open()) {
      c->self_.reset();
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }

  int fd_;
  guint watch_ = 0;
  std::string buffer_;
  LineFn on_line_;
  std::shared_ptr<Connection> self_;
};

// Accepts connections of the same user on a listening socket.
struct Listener {
  int fd = -1;
  guint watch = 0;
  std::function<void(int)> on_client;

  static gboolean on_accept(gint, GIOCondition, gpointer data) {
    auto* l = static_cast<Listener*>(data);
    int client = ::accept4(l->fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) return G_SOURCE_CONTINUE;
    if (!peer_is_same_user(client)) {
      ::close(client);
      return G_SOURCE_CONTINUE;
    }
    l->on_client(client);
    return G_SOURCE_CONTINUE;
  }
  void start() { watch = g_unix_fd_add(fd, G_IO_IN, on_accept, this); }
  ~Listener() {
    if (watch != 0) g_source_remove(watch);
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// ---- single instance ----

struct SingleInstance::Impl {
  Listener listener;
  Handler handler;
};

std::string SingleInstance::default_name(const std::string& identifier) {
  return identifier + "-" + std::to_string(getuid());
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
                                                      const std::string& cwd, Role& role, std::string& note) {
  sockaddr_un addr{};
  socklen_t len = abstract_address(name, addr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < deadline) {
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
      // The holder is going away (or busy): try the name again shortly.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    if (!peer_is_same_user(c)) {
      ::close(c);
      role = Role::Alone;
      note = "single instance: the instance name is held by another user";
      return nullptr;
    }
    json message = {{"args", args}, {"cwd", cwd}};
    std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    bool sent = write_all(c, line);
    ::shutdown(c, SHUT_WR);
    if (sent) {
      // Wait for the running instance to take it, a while at most.
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 5000) > 0) {
        char ack[8];
        (void)::recv(c, ack, sizeof ack, 0);
      }
    }
    ::close(c);
    role = Role::Secondary;
    return nullptr;
  }
  role = Role::Alone;
  note = "single instance: the running instance does not answer";
  return nullptr;
}

void SingleInstance::start(Handler handler) {
  impl_ = std::make_shared<Impl>();
  impl_->handler = std::move(handler);
  impl_->listener.fd = std::exchange(fd_, -1);
  std::weak_ptr<Impl> weak = impl_;
  impl_->listener.on_client = [weak](int client) {
    auto conn = std::make_shared<Connection>(client, [weak](std::shared_ptr<Connection> c, std::string line) {
      c->send_line("ok");
      c->close_now();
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
    });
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
