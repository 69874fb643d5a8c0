/*
 * Decides which update server to use. The host is the one fixed at build time unless
 * VELLORIN_TEST_HOOK is set and non-empty. Then a loopback host, an extra CA file and a shorter
 * request limit may come from the environment. update_server builds this once from the process
 * environment.
 */
#include <charconv>
#include <cstdlib>

#include "update/update.hpp"

namespace vellorin {
namespace {

// An unset variable and an empty one count alike.
bool set(const char* value) { return value != nullptr && *value != '\0'; }

// 127.0.0.1, localhost or [::1], with an optional port of 1 to 65535.
bool loopback_host(std::string_view host) {
  std::string_view name = host;
  std::string_view port;
  if (host.starts_with("[::1]")) {
    name = host.substr(0, 5);
    port = host.substr(5);
  } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    port = host.substr(colon);
  }
  if (name != "127.0.0.1" && name != "localhost" && name != "[::1]") return false;
  if (port.empty()) return true;
  if (port.size() < 2 || port.size() > 6 || port[0] != ':') return false;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data() + 1, port.data() + port.size(), value);
  return ec == std::errc() && end == port.data() + port.size() && value >= 1 && value <= 65535;
}

}  // namespace

UpdateServer update_server_from(std::string_view build_host, const EnvLookup& env) {
  UpdateServer server;
  server.host = std::string(build_host);
  if (!set(env("VELLORIN_TEST_HOOK"))) return server;

  // The CA file is read only together with an accepted loopback host.
  if (const char* host = env("VELLORIN_TEST_UPDATE_HOST"); set(host) && loopback_host(host)) {
    server.host = host;
    if (const char* ca = env("VELLORIN_TEST_UPDATE_CA"); set(ca)) server.extra_ca_file = std::string(ca);
  }
  if (const char* limit = env("VELLORIN_TEST_UPDATE_TIMEOUT_MS"); set(limit)) {
    const std::string_view text(limit);
    long ms = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    // Example: "500" within update_request_limit is taken. "500ms", "0", or a value above the
    // limit leaves request_limit as UpdateServer set it.
    if (ec == std::errc() && end == text.data() + text.size() && ms >= 1 && ms <= update_request_limit.count()) {
      server.request_limit = std::chrono::milliseconds(ms);
    }
  }
  return server;
}

const UpdateServer& update_server() {
  // Built once and never destroyed: the update thread may still read it while the process ends.
  static const UpdateServer* server =
      new UpdateServer(update_server_from(VELLORIN_UPDATE_HOST, [](const char* name) { return std::getenv(name); }));
  return *server;
}

}  // namespace vellorin
