#include "platform/linux/http.hpp"

#include <dlfcn.h>

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <mutex>
#include <utility>

namespace vellorin::platform::linux_http {
namespace {

// libcurl and the TLS libraries under it are loaded on the first client, not linked: linked,
// their loading and set-up cost every start of the program a good part of its start-up,
// although only the update check ever speaks HTTP.
constexpr const char* kCurlLibrary = "libcurl.so.4";
constexpr const char* kCryptoLibrary = "libcrypto.so.3";

struct Curl {
  CURLcode (*global_init)(long) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  void (*easy_reset)(CURL*) = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
};

template <typename F>
bool bind(void* library, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(library, name));
  return fn != nullptr;
}

// The library once loaded and set up, or null when it cannot be. Neither library is ever
// unloaded or torn down.
const Curl* library() {
  static std::once_flag once;
  static Curl curl;
  static bool ready = false;
  std::call_once(once, [] {
    void* crypto = dlopen(kCryptoLibrary, RTLD_NOW | RTLD_LOCAL);
    void* lib = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (crypto == nullptr || lib == nullptr) return;
    int (*init_crypto)(uint64_t, const OPENSSL_INIT_SETTINGS*) = nullptr;
    if (!bind(crypto, "OPENSSL_init_crypto", init_crypto)) return;
    if (!bind(lib, "curl_global_init", curl.global_init) || !bind(lib, "curl_easy_init", curl.easy_init) ||
        !bind(lib, "curl_easy_setopt", curl.easy_setopt) || !bind(lib, "curl_easy_perform", curl.easy_perform) ||
        !bind(lib, "curl_easy_getinfo", curl.easy_getinfo) || !bind(lib, "curl_easy_reset", curl.easy_reset) ||
        !bind(lib, "curl_easy_cleanup", curl.easy_cleanup) || !bind(lib, "curl_easy_strerror", curl.easy_strerror))
      return;
    // TLS must outlive exit(): a request may still run on another thread when something
    // ends the process that way, so the TLS library gets no clean-up at exit.
    init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    ready = curl.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  });
  return ready ? &curl : nullptr;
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
  CurlClient(const Curl& curl, CURL* handle, HttpOptions options)
      : curl_(curl), handle_(handle), options_(std::move(options)) {}
  ~CurlClient() override { curl_.easy_cleanup(handle_); }
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  std::expected<HttpResponse, std::string> get(std::string_view url) override {
    Body body;
    body.cap = options_.body_cap;
    char error[CURL_ERROR_SIZE] = {};
    const std::string address(url);
    CURL* h = handle_;
    const auto setopt = curl_.easy_setopt;
    curl_.easy_reset(h);
    bool ok = setopt(h, CURLOPT_URL, address.c_str()) == CURLE_OK &&
              setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
              setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
              setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
              setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
              setopt(h, CURLOPT_MAXREDIRS, options_.max_redirects) == CURLE_OK &&
              setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_limit.count())) == CURLE_OK &&
              // Other threads run: no signals for time limits.
              setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.body_cap)) == CURLE_OK &&
              setopt(h, CURLOPT_WRITEFUNCTION, collect) == CURLE_OK &&
              setopt(h, CURLOPT_WRITEDATA, &body) == CURLE_OK &&
              setopt(h, CURLOPT_ERRORBUFFER, error) == CURLE_OK;
    if (ok && options_.extra_ca_file) {
      ok = setopt(h, CURLOPT_CAINFO, options_.extra_ca_file->c_str()) == CURLE_OK;
    }
    if (!ok) return std::unexpected(std::string("the request cannot be set up"));

    const CURLcode rc = curl_.easy_perform(h);
    setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    if (body.over_cap || rc == CURLE_FILESIZE_EXCEEDED) return std::unexpected(std::string("the body is too large"));
    if (rc != CURLE_OK) return std::unexpected(std::string(error[0] != '\0' ? error : curl_.easy_strerror(rc)));
    long status = 0;
    curl_.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return HttpResponse{status, std::move(body.data)};
  }

 private:
  const Curl& curl_;
  CURL* handle_;
  HttpOptions options_;
};

}  // namespace

std::expected<std::unique_ptr<HttpClient>, std::string> CurlHttp::make_client(const HttpOptions& options) {
  const Curl* curl = library();
  if (curl == nullptr) return std::unexpected(std::string("the HTTP library cannot be set up"));
  CURL* handle = curl->easy_init();
  if (handle == nullptr) return std::unexpected(std::string("the HTTP client cannot be built"));
  return std::make_unique<CurlClient>(*curl, handle, options);
}

}  // namespace vellorin::platform::linux_http
