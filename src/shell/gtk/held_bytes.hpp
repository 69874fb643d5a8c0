// Raw answers on their way to a page.
//
// A bytes answer does not travel inside the bridge's reply, where it would have to become text
// (Base64 through a script string, about 30 ms per MB). Where the page's web process has our
// extension (`page_extension/`), the bytes go to it in a sealed memory file beside the reply,
// under a one-time token, and the page maps them without a copy. Otherwise the reply names a
// one-time address under the pages' origin, and the page fetches the bytes from it as the body
// of a response (which the engine carries in pieces of 8 KiB, each a message of its own). Main
// thread only: the replies and the page server both run there.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace vellorin::shell::gtk {

// The path under the pages' origin where held answers are served.
inline constexpr std::string_view kHeldBytesPath = "/.answer/";

// Answers held for one fetch each. A page may have any number of calls in flight, so what is
// held is bounded by its bytes, not by a count: past the bound the oldest answers go (the
// newest is always held), and the answers of a page that loaded a new document go with it.
class HeldAnswers {
 public:
  // Far more than a page holds in flight (64 frames of the largest lens are about 100 MiB).
  static constexpr std::size_t kMaxHeldBytes = std::size_t{512} << 20;

  explicit HeldAnswers(std::size_t max_bytes = kMaxHeldBytes) : max_bytes_(max_bytes) {}

  // Keeps the bytes of an answer to the page `owner` (any key: the view) and answers the full
  // address to fetch them from.
  std::string hold(std::string data, const void* owner);
  // The bytes held under an address path (the part after the origin), taken out: a second
  // fetch of the same address finds nothing.
  std::optional<std::string> take(std::string_view path);
  // Drops what is held for `owner`.
  void release(const void* owner);

  std::size_t held() const { return items_.size(); }
  std::size_t held_bytes() const { return bytes_; }

 private:
  struct Held {
    std::string token;
    std::string data;
    const void* owner;
  };
  std::size_t max_bytes_;
  std::size_t bytes_ = 0;
  std::deque<Held> items_;
};

// The program's one set of held answers (main thread).
HeldAnswers& held_answers();

// A one-time token that cannot be guessed from another one: 32 hexadecimal digits.
std::string new_answer_token();

// A memory file holding exactly `data`, sealed so that nobody can change or resize it: the
// receiver may map it and trust what it reads. -1 when the system makes none (or for no bytes,
// which cannot be mapped).
int sealed_memory_file(std::string_view data);

}  // namespace vellorin::shell::gtk
