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

#include <optional>
#include <string>
#include <string_view>

namespace vellorin::shell::gtk {

// The path under the pages' origin where held answers are served.
inline constexpr std::string_view kHeldBytesPath = "/.answer/";

// Keeps the bytes for one fetch and answers the full address to fetch them from. Only the
// newest few are kept: an answer that its page never fetched (it reloaded) is dropped later.
std::string hold_bytes(std::string data);

// A one-time token that cannot be guessed from another one: 32 hexadecimal digits.
std::string new_answer_token();

// A memory file holding exactly `data`, sealed so that nobody can change or resize it: the
// receiver may map it and trust what it reads. -1 when the system makes none (or for no bytes,
// which cannot be mapped).
int sealed_memory_file(std::string_view data);

// The bytes held under an address path (the part after the origin), taken out: a second fetch
// of the same address finds nothing.
std::optional<std::string> take_held_bytes(std::string_view path);

}  // namespace vellorin::shell::gtk
