#include "platform/linux/http.hpp"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <mutex>
#include <utility>

namespace vellorin::platform::linux_http {
namespace {

bool library_ready() {
  static std::once_flag once;
  static CURLcode init = CURLE_FAILED_INIT;
  std::call_once(once, [] {
    // TLS must outlive exit(): a request may still run on another thread when something
    // ends the process that way, so the TLS library gets no clean-up at exit.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    init = curl_global_init(CURL_GLOBAL_DEFAULT);
  });
  return init == CURLE_OK;
}

struct Body {
  std::string data;
  std::size_t cap = 0;
  bool over_cap = false;
};

std::size_t collect(char* bytes, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
  if (n > body->cap - body->data.size()) {
    body->over_cap = true;
    return 0;  // ends the transfer with a write error
  }
  body->data.append(bytes, n);
  return n;
}

class CurlClient final : public HttpClient {
 public:
  CurlClient(CURL* handle, HttpOptions options) : handle_(handle), options_(std::move(options)) {}
  ~CurlClient() override { curl_easy_cleanup(handle_); }
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  std::expected<HttpResponse, std::string> get(std::string_view url) override {
    Body body;
    body.cap = options_.body_cap;
    char error[CURL_ERROR_SIZE] = {};
    const std::string address(url);
    CURL* h = handle_;
    curl_easy_reset(h);
    bool ok = curl_easy_setopt(h, CURLOPT_URL, address.c_str()) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_MAXREDIRS, options_.max_redirects) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_limit.count())) == CURLE_OK &&
              // Other threads run: no signals for time limits.
              curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.body_cap)) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_WRITEDATA, &body) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error) == CURLE_OK;
    if (ok && options_.extra_ca_file) {
      ok = curl_easy_setopt(h, CURLOPT_CAINFO, options_.extra_ca_file->c_str()) == CURLE_OK;
    }
    if (!ok) return std::unexpected(std::string("the request cannot be set up"));

    const CURLcode rc = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    if (body.over_cap || rc == CURLE_FILESIZE_EXCEEDED) return std::unexpected(std::string("the body is too large"));
    if (rc != CURLE_OK) return std::unexpected(std::string(error[0] != '\0' ? error : curl_easy_strerror(rc)));
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return HttpResponse{status, std::move(body.data)};
  }

 private:
  CURL* handle_;
  HttpOptions options_;
};

}  // namespace

std::expected<std::unique_ptr<HttpClient>, std::string> CurlHttp::make_client(const HttpOptions& options) {
  if (!library_ready()) return std::unexpected(std::string("the HTTP library cannot be set up"));
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return std::unexpected(std::string("the HTTP client cannot be built"));
  return std::make_unique<CurlClient>(handle, options);
}

}  // namespace vellorin::platform::linux_http
