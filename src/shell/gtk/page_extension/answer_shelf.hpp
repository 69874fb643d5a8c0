// Answers that reached the web process beside their reply and wait for their page to take them:
// each under its one-time token, only the newest few. Kept apart from the engine so that the
// host's tests can check it.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vellorin::shell::gtk {

// The name of the message that carries an answer's memory file to the page's web process, and
// the global through which the bridge's script takes it (once, at document start).
inline constexpr const char* kAnswerMessage = "vellorin.answer";
inline constexpr const char* kTakeAnswerGlobal = "__VELLORIN_TAKE_ANSWER__";
// Only the program's own pages get that global.
inline constexpr std::string_view kPagesOriginPrefix = "vellorin://localhost/";

class AnswerShelf {
 public:
  struct Item {
    std::string token;
    void* data = nullptr;
    std::size_t size = 0;
  };
  using Release = std::function<void(void* data, std::size_t size)>;

  // Several answers may be in flight at once (the lens's refresh loop and a screen grab).
  static constexpr std::size_t kMaxWaiting = 8;

  explicit AnswerShelf(Release release) : release_(std::move(release)) {}
  AnswerShelf(const AnswerShelf&) = delete;
  AnswerShelf& operator=(const AnswerShelf&) = delete;
  ~AnswerShelf() {
    for (Item& item : items_) release_(item.data, item.size);
  }

  // An answer whose page never takes it (the page reloaded) is released when newer ones come.
  // A token that is already waiting keeps its first answer; the second is released.
  void put(std::string token, void* data, std::size_t size) {
    for (const Item& item : items_) {
      if (item.token == token) {
        release_(data, size);
        return;
      }
    }
    while (items_.size() >= kMaxWaiting) {
      release_(items_.front().data, items_.front().size);
      items_.pop_front();
    }
    items_.push_back({std::move(token), data, size});
  }

  // The answer under `token`, taken out: the caller releases it. Nothing the second time.
  std::optional<Item> take(std::string_view token) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (it->token != token) continue;
      Item item = std::move(*it);
      items_.erase(it);
      return item;
    }
    return std::nullopt;
  }

  std::size_t waiting() const { return items_.size(); }

 private:
  Release release_;
  std::deque<Item> items_;
};

}  // namespace vellorin::shell::gtk
