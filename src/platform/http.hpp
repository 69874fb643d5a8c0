#pragma once
// Fetching a document over HTTPS: one client per use, a limit on the whole request, a cap
// on the body, redirects followed only to https addresses.
//
// Implementations: linux/ (libcurl: certificates against the system's trust store, the
// proxy variables HTTPS_PROXY, ALL_PROXY and NO_PROXY, also in lower case) and fake/ (in
// memory, for tests). A client may be used from any one thread at a time.

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vellorin::platform {

struct HttpOptions {
  // Connecting, TLS, sending, the response headers and reading the whole body, redirects
  // included; there is no separate connect or read limit.
  std::chrono::milliseconds total_limit{10'000};
  // Redirect responses followed in a row; one more is a failure.
  long max_redirects = 10;
  // A larger body is a failure, not a shortened answer.
  std::size_t body_cap = 1024 * 1024;
  // Tests only: a PEM file of certificates trusted in place of the system's bundle file
  // (the system's certificate folder stays in use). None: the system's trust store.
  std::optional<std::string> extra_ca_file;
};

struct HttpResponse {
  long status = 0;   // of the last response, after the redirects
  std::string body;  // whole, at most the cap
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // A GET of `url` with no header, query or body of its own. An error text for anything
  // that gives no complete response: name resolution, connection, TLS or certificate
  // failures, the limit, too many redirects, a redirect to an address that is not https,
  // a body over the cap. Any status is a response.
  virtual std::expected<HttpResponse, std::string> get(std::string_view url) = 0;
};

class Http {
 public:
  virtual ~Http() = default;
  // A new client with these options; nothing of it is shared with another client. An
  // error text when it cannot be built.
  virtual std::expected<std::unique_ptr<HttpClient>, std::string> make_client(const HttpOptions& options) = 0;
};

}  // namespace vellorin::platform
