#pragma once
// HTTPS through libcurl: each client is one easy handle of its own, so no connection,
// session or cookie outlives it. Only https is spoken, also after a redirect. The proxy
// variables are libcurl's own: HTTPS_PROXY / https_proxy, ALL_PROXY / all_proxy and
// NO_PROXY / no_proxy (a plain-http proxy variable has no say over an https request).
// The library (and the TLS library under it) is set up once, on the first client, and never
// torn down, not even by exit(), so a thread that is still fetching when the process ends
// finds it intact.

#include "platform/http.hpp"

namespace vellorin::platform::linux_http {

class CurlHttp final : public Http {
 public:
  std::expected<std::unique_ptr<HttpClient>, std::string> make_client(const HttpOptions& options) override;
};

}  // namespace vellorin::platform::linux_http
