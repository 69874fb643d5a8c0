/*
 * Clients built by make_client keep only a reference to their FakeHttp and pass each GET to serve,
 * so all clients share one set of scripted answers and one request log, and the FakeHttp must
 * outlive them. serve runs the during_request hook, records the address, then answers from the
 * queue in order before the per-address map.
 */
#include "platform/fake/http.hpp"

#include <utility>

namespace vellorin::platform::fake {

class FakeClient final : public HttpClient {
 public:
  explicit FakeClient(FakeHttp& owner) : owner_(owner) {}
  std::expected<HttpResponse, std::string> get(std::string_view url) override { return owner_.serve(url); }

 private:
  FakeHttp& owner_;
};

std::expected<std::unique_ptr<HttpClient>, std::string> FakeHttp::make_client(const HttpOptions& options) {
  std::lock_guard<std::mutex> g(mutex_);
  // While refuse_clients holds a text, no client is built and its options are not recorded.
  if (refuse_clients) return std::unexpected(*refuse_clients);
  clients_.push_back(options);
  return std::make_unique<FakeClient>(*this);
}

void FakeHttp::answer(const std::string& url, long status, std::string body) {
  std::lock_guard<std::mutex> g(mutex_);
  // A later answer or fail for the same address replaces the earlier one.
  answers_.insert_or_assign(url, HttpResponse{status, std::move(body)});
}

void FakeHttp::fail(const std::string& url, std::string error) {
  std::lock_guard<std::mutex> g(mutex_);
  answers_.insert_or_assign(url, std::unexpected(std::move(error)));
}

void FakeHttp::queue(std::expected<HttpResponse, std::string> reply) {
  std::lock_guard<std::mutex> g(mutex_);
  queued_.push_back(std::move(reply));
}

std::vector<HttpOptions> FakeHttp::clients() const {
  std::lock_guard<std::mutex> g(mutex_);
  return clients_;
}

std::vector<std::string> FakeHttp::requests() const {
  std::lock_guard<std::mutex> g(mutex_);
  return requests_;
}

std::expected<HttpResponse, std::string> FakeHttp::serve(std::string_view url) {
  // The hook runs before the lock is taken, so it may call answer, queue or requests without
  // deadlocking; if it throws, the request is not recorded.
  if (during_request) during_request(url);
  std::lock_guard<std::mutex> g(mutex_);
  requests_.emplace_back(url);
  // A queued reply wins whatever the address: with two queued, the third request is the first to
  // reach the map.
  if (!queued_.empty()) {
    auto reply = std::move(queued_.front());
    queued_.erase(queued_.begin());
    return reply;
  }
  auto it = answers_.find(url);
  // An address with nothing set fails as an unknown host would.
  if (it == answers_.end()) return std::unexpected(std::string("could not resolve host"));
  return it->second;
}

}  // namespace vellorin::platform::fake
