#pragma once
// In-memory HTTP for tests: scripted answers per address, a record of every client built
// and every request sent, a failure to build a client, and a hook that runs during each
// request (to advance a fake clock, or to throw).

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/http.hpp"

namespace vellorin::platform::fake {

class FakeHttp final : public Http {
 public:
  std::expected<std::unique_ptr<HttpClient>, std::string> make_client(const HttpOptions& options) override;

  // What a GET of `url` answers from now on: a response, or a transport error text.
  void answer(const std::string& url, long status, std::string body);
  void fail(const std::string& url, std::string error);
  // Answers for the next requests, one each, before the per-address answers.
  void queue(std::expected<HttpResponse, std::string> reply);
  // make_client fails with this text while set.
  std::optional<std::string> refuse_clients;
  // Runs inside every request, before it answers.
  std::function<void(std::string_view url)> during_request;

  std::vector<HttpOptions> clients() const;
  std::vector<std::string> requests() const;

 private:
  friend class FakeClient;
  std::expected<HttpResponse, std::string> serve(std::string_view url);
  mutable std::mutex mutex_;
  std::map<std::string, std::expected<HttpResponse, std::string>, std::less<>> answers_;
  std::vector<std::expected<HttpResponse, std::string>> queued_;
  std::vector<HttpOptions> clients_;
  std::vector<std::string> requests_;
};

}  // namespace vellorin::platform::fake
