// Answers that reached the web process beside their reply and wait for their page to take them,
// each under its one-time token. Kept apart from the engine so that the host's tests can check it.
#pragma once

#include <cstddef>
#include <cstdint>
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
    std::uint64_t page = 0;  // the web page whose call it answers
  };
  using Release = std::function<void(void* data, std::size_t size)>;

  // A page may have any number of calls in flight (the engine hands it every answer's message
  // before the replies), so what waits is bounded by its bytes, not by a count: far more than
  // a page holds in flight (64 frames of the largest lens are about 100 MiB).
  static constexpr std::size_t kMaxWaitingBytes = std::size_t{512} << 20;

  explicit AnswerShelf(Release release, std::size_t max_bytes = kMaxWaitingBytes)
      : release_(std::move(release)), max_bytes_(max_bytes) {}
  AnswerShelf(const AnswerShelf&) = delete;
  AnswerShelf& operator=(const AnswerShelf&) = delete;
  ~AnswerShelf() {
    for (Item& item : items_) release_(item.data, item.size);
  }

  // An answer whose page never takes it is released when its page loads a new document
  // (release_page), or when newer answers need its room: the oldest go first, the newest always
  // waits. A token that is already waiting keeps its first answer; the second is released.
  void put(std::string token, void* data, std::size_t size, std::uint64_t page = 0) {
    for (const Item& item : items_) {
      if (item.token == token) {
        release_(data, size);
        return;
      }
    }
    while (!items_.empty() && bytes_ + size > max_bytes_) {
      bytes_ -= items_.front().size;
      release_(items_.front().data, items_.front().size);
      items_.pop_front();
    }
    bytes_ += size;
    items_.push_back({std::move(token), data, size, page});
  }

  // The answer under `token`, taken out: the caller releases it. Nothing the second time.
  std::optional<Item> take(std::string_view token) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (it->token != token) continue;
      Item item = std::move(*it);
      items_.erase(it);
      bytes_ -= item.size;
      return item;
    }
    return std::nullopt;
  }

  // Releases every answer that waits for `page`: its document is gone, and the new one cannot
  // know their tokens.
  void release_page(std::uint64_t page) {
    std::erase_if(items_, [&](const Item& item) {
      if (item.page != page) return false;
      bytes_ -= item.size;
      release_(item.data, item.size);
      return true;
    });
  }

  std::size_t waiting() const { return items_.size(); }
  std::size_t waiting_bytes() const { return bytes_; }

 private:
  Release release_;
  std::size_t max_bytes_;
  std::size_t bytes_ = 0;
  std::deque<Item> items_;
};

}  // namespace vellorin::shell::gtk
