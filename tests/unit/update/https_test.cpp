// The system's HTTP client and one whole check against a real HTTPS server on 127.0.0.1
// (tests/fixtures/update_server.py) that has a CA of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/linux/http.hpp"
#include "update/update.hpp"

namespace vellorin {
namespace {

using namespace std::chrono_literals;

// Starts one HTTPS server process for the whole suite and shares its port and certificate
// directory through the static members; every test reaches it through a client built from
// options().
class HttpsServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Straight to 127.0.0.1, whatever proxy the machine names.
    for (const char* name : {"NO_PROXY", "no_proxy"}) setenv(name, "127.0.0.1,localhost", 1);
    // mkdtemp replaces the XXXXXX in place; the server gets this directory, and ca() looks for its
    // CA certificate there as ca.pem.
    char dir_template[] = "/tmp/vellorin-https-XXXXXX";
    dir_ = mkdtemp(dir_template);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // The child's standard output goes into the pipe, so the parent can read the port the server
    // announces on its first line.
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execlp("python3", "python3", VELLORIN_HTTPS_SERVER, dir_.c_str(), static_cast<char*>(nullptr));
      // Reached only if exec fails; _exit keeps the child from running the parent's test code, and
      // the closed pipe then makes the parent's fgets return null.
      _exit(127);
    }
    // The parent drops its write end so the pipe reaches end of file once the child's copy is
    // gone, instead of blocking forever.
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, lines), nullptr) << "the server did not start";
    // The first line must read like "PORT 8443"; anything else fails the suite and is printed.
    ASSERT_EQ(std::sscanf(line, "PORT %d", &port_), 1) << line;
    std::fclose(lines);
  }
  static void TearDownTestSuite() {
    if (pid_ > 0) {
      // SIGKILL needs no cooperation from the server, and waitpid reaps the child so no zombie is
      // left.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    // The error_code overload keeps a failed removal from throwing during teardown.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  static std::string host() { return "127.0.0.1:" + std::to_string(port_); }
  static std::string url(const std::string& path) { return "https://" + host() + path; }
  static std::string ca() { return dir_ + "/ca.pem"; }
  // Every client gets the suite's CA as its extra CA file; limit caps the whole request, 10 s
  // unless a test asks for less.
  static platform::HttpOptions options(std::chrono::milliseconds limit = 10s) {
    platform::HttpOptions o;
    o.total_limit = limit;
    o.extra_ca_file = ca();
    return o;
  }
  // A new client is built for each call; a failed make_client comes back as an error string, just
  // like a failed request.
  static std::expected<platform::HttpResponse, std::string> get(const std::string& path,
                                                                const platform::HttpOptions& o = options()) {
    platform::linux_http::CurlHttp http;
    auto client = http.make_client(o);
    if (!client) return std::unexpected(client.error());
    return (*client)->get(url(path));
  }

  static inline std::string dir_;
  static inline pid_t pid_ = -1;
  static inline int port_ = 0;
};

TEST_F(HttpsServer, ACheckFindsTheNewerVersionOfTheLocalServer) {
  platform::linux_http::CurlHttp http;
  UpdateServer server{host(), ca(), 10s};
  EXPECT_EQ(check_for_update(http, server),
            (UpdateInfo{"1.1.0", "https://" + host() + "/download/vellorin-1.1.0.exe"}));
  // Without the test CA the server's certificate is not trusted.
  server.extra_ca_file.reset();
  EXPECT_EQ(check_for_update(http, server), std::nullopt);
}

TEST_F(HttpsServer, FetchingTheManifestGivesNoneForEveryFailure) {
  // body_cap is set to update_body_cap in each case, so the size paths sit exactly on the cap and
  // one byte past it, with and without an announced length.
  const std::size_t cap = update_body_cap;
  const struct {
    std::string path;
    bool found;
  } cases[] = {
      {"/latest/version.json", true},
      {"/status/304", false},
      {"/status/404", false},
      {"/status/500", false},
      {"/redirect/10", true},
      {"/redirect/11", false},
      {"/to-http", false},
      {"/size/" + std::to_string(cap), true},
      {"/size/" + std::to_string(cap + 1), false},
      {"/size-unannounced/" + std::to_string(cap), true},
      {"/size-unannounced/" + std::to_string(cap + 1), false},
  };
  platform::linux_http::CurlHttp http;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    platform::HttpOptions o = options();
    o.body_cap = cap;
    auto client = http.make_client(o);
    ASSERT_TRUE(client);
    auto manifest = fetch_update_manifest(**client, url(c.path));
    EXPECT_EQ(manifest.has_value(), c.found);
    if (manifest) {
      EXPECT_EQ(manifest->version, "1.1.0");
    }
  }
}

TEST_F(HttpsServer, TheClientsErrorsNameTheFailure) {
  auto ok = get("/status/404");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->status, 404);  // a status is an answer; the check judges it

  auto too_many = get("/redirect/11");
  ASSERT_FALSE(too_many);
  EXPECT_THAT(too_many.error(), ::testing::HasSubstr("redirect"));

  // A cap of 1000 bytes meets a 2000-byte body whose length is not announced, so the cap must be
  // enforced while reading.
  auto big = get("/size-unannounced/2000", [] {
    auto o = options();
    o.body_cap = 1000;
    return o;
  }());
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "the body is too large");

  platform::linux_http::CurlHttp http;
  auto client = http.make_client(options());
  ASSERT_TRUE(client);
  EXPECT_FALSE((*client)->get("http://" + host() + "/latest/version.json"));  // only https is spoken
}

TEST_F(HttpsServer, AStallingServerEndsAtTheLimit) {
  const auto start = std::chrono::steady_clock::now();
  // 300 ms against a server that does not answer; the result must be an error naming a timeout.
  auto stalled = get("/stall", options(300ms));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(stalled);
  // On a busy machine the limit can run out in the TLS handshake ("SSL connection timeout").
  EXPECT_THAT(stalled.error(), ::testing::ContainsRegex("timed out|timeout"));
  EXPECT_LT(took, 20s);  // far below the server's 30 s stall: the limit ended it
}

TEST_F(HttpsServer, TheProxyVariablesAreHonoured) {
  // A proxy that refuses connections: the request fails through it, unless NO_PROXY exempts
  // the server.
  setenv("HTTPS_PROXY", "http://127.0.0.1:1", 1);
  // Both exemption variables are cleared, including those SetUpTestSuite set, so the next request
  // must go through the refusing proxy.
  unsetenv("NO_PROXY");
  unsetenv("no_proxy");
  EXPECT_FALSE(get("/latest/version.json"));
  setenv("NO_PROXY", "127.0.0.1", 1);
  EXPECT_TRUE(get("/latest/version.json"));
  unsetenv("HTTPS_PROXY");
  // Each step changes one variable, so the four requests show that both spellings of the proxy and
  // of the exemption are read.
  setenv("https_proxy", "http://127.0.0.1:1", 1);
  unsetenv("NO_PROXY");
  setenv("no_proxy", "127.0.0.1", 1);
  EXPECT_TRUE(get("/latest/version.json"));
  unsetenv("no_proxy");
  EXPECT_FALSE(get("/latest/version.json"));
  // Every proxy variable is unset at the end, so later tests connect directly again.
  unsetenv("https_proxy");
}

}  // namespace
}  // namespace vellorin
