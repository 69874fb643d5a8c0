/*
 * Serves the pages embedded in the program. An address path is cut at its query or fragment, loses
 * one trailing slash, is percent-decoded into UTF-8 and loses one leading slash. key_for then
 * joins its non-empty parts with '/'. serve tries four keys in turn. get finds an entry by binary
 * search and Brotli-decompresses it. The content type comes from the body's first bytes when they
 * match a known signature, and otherwise from the requested extension.
 */
#include "context/pages.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "shell/utf8.hpp"

namespace vellorin {
namespace pages_detail {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' not followed by two hex digits stays as it is, so "%zz" is kept. "%2F" becomes '/', which
// key_for then treats as a separator.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

bool is_html_space(std::uint8_t c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

// ASCII upper case whatever the process's locale (GTK sets the user's, where 'i' may not fold
// to 'I'); other bytes stay as they are.
constexpr std::uint8_t ascii_upper(std::uint8_t c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

// The pattern must be upper case, since only body bytes are folded.
bool starts_with_ci(std::span<const std::uint8_t> body, std::size_t at, std::string_view pattern) {
  if (body.size() - at < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i)
    if (ascii_upper(body[at + i]) != static_cast<unsigned char>(pattern[i])) return false;
  return true;
}

bool starts_with(std::span<const std::uint8_t> body, std::string_view sig) {
  return body.size() >= sig.size() && std::equal(sig.begin(), sig.end(), body.begin(), [](char a, std::uint8_t b) {
           return static_cast<std::uint8_t>(a) == b;
         });
}

// Types of content recognised by its first bytes, before the extension decides.
std::optional<std::string> sniff(std::span<const std::uint8_t> body) {
  // Leading whitespace is skipped for the HTML tags only, while the binary signatures are matched
  // from byte 0.
  std::size_t at = 0;
  while (at < body.size() && is_html_space(body[at])) ++at;
  static constexpr std::array<std::string_view, 17> html = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV",   "<FONT", "<TABLE",
      "<A",             "<STYLE", "<TITLE", "<B",    "<BODY",   "<BR", "<P",     "<!--"};
  for (auto p : html) {
    // The tag must be followed by a space or '>'. "<body>" matches, but "<abbr>" does not match
    // "<A", and a tag at the very end of the body is not accepted.
    if (starts_with_ci(body, at, p) && body.size() > at + p.size()) {
      std::uint8_t next = body[at + p.size()];
      if (next == 0x20 || next == 0x3E) return "text/html";
    }
  }
  if (starts_with(body, "\x89PNG\r\n\x1A\n")) return "image/png";
  if (starts_with(body, "GIF87a") || starts_with(body, "GIF89a")) return "image/gif";
  if (starts_with(body, "\xFF\xD8\xFF")) return "image/jpeg";
  if (starts_with(body, "%PDF-")) return "application/pdf";
  // Bytes 8 to 13 must read "WEBPVP" after the "RIFF" header.
  if (body.size() >= 14 && starts_with(body, "RIFF") && std::equal(body.begin() + 8, body.begin() + 14, "WEBPVP"))
    return "image/webp";
  // The explicit length keeps the NUL bytes that a plain literal would end at.
  if (starts_with(body, std::string_view("\0\0\1\0", 4))) return "image/x-icon";
  return std::nullopt;
}

std::string type_by_extension(std::string_view requested) {
  // The extension is whatever follows the last dot, and it is matched case-sensitively: "logo.PNG"
  // and "a.b/c" both fall back to text/html.
  auto dot = requested.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  std::string_view ext = requested.substr(dot + 1);
  struct Entry {
    std::string_view ext, type;
  };
  static constexpr Entry table[] = {
      {"html", "text/html"},        {"htm", "text/html"},         {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"css", "text/css"},          {"json", "application/json"},
      {"svg", "image/svg+xml"},     {"png", "image/png"},         {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},         {"webp", "image/webp"},
      {"ico", "image/x-icon"},      {"woff", "font/woff"},        {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},          {"txt", "text/plain"},        {"wasm", "application/wasm"},
  };
  for (const auto& e : table)
    if (e.ext == ext) return std::string(e.type);
  return "text/html";
}

}  // namespace

std::string requested_path(std::string_view address_path) {
  // For example, "/app/?x=1" becomes "app", and "/" becomes "index.html".
  std::string_view path = address_path.substr(0, address_path.find_first_of("?#"));
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // Decoded bytes need not be UTF-8, so they go through utf8_lossy.
  std::string decoded = shell::utf8_lossy(percent_decode(path));
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

std::string key_for(std::string_view requested) {
  std::string key;
  std::size_t start = 0;
  while (start <= requested.size()) {
    // Both '/' and '\' separate parts, and empty and "." parts are dropped. "css\./main.css"
    // becomes "/css/main.css".
    std::size_t end = requested.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = requested.size();
    std::string_view part = requested.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

std::string content_type(std::string_view requested, std::span<const std::uint8_t> body) {
  // An SVG is never sniffed, since one that starts with "<!--" would otherwise be typed text/html.
  if (!requested.ends_with(".svg"))
    if (auto t = sniff(body)) return *t;
  return type_by_extension(requested);
}

}  // namespace pages_detail

std::optional<std::vector<std::uint8_t>> EmbeddedPageTable::get(std::string_view key) const {
  // Binary search needs entries_ sorted by key.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const EmbeddedEntry& e, std::string_view k) { return e.key < k; });
  if (it == entries_.end() || it->key != key) return std::nullopt;

  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;

  // Input is fed in 4096-byte chunks, and output is drained through a 4096-byte window until the
  // decoder stops asking for room.
  constexpr std::size_t kWindow = 4096;
  std::vector<std::uint8_t> out;
  out.reserve(it->data.size());
  std::array<std::uint8_t, kWindow> window{};
  std::size_t offset = 0;
  for (;;) {
    std::size_t avail_in = std::min(kWindow, it->data.size() - offset);
    const std::uint8_t* next_in = it->data.data() + offset;
    const std::uint8_t* in_start = next_in;
    BrotliDecoderResult r;
    do {
      std::size_t avail_out = kWindow;
      std::uint8_t* next_out = window.data();
      r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
      out.insert(out.end(), window.data(), next_out);
    } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // The offset moves forward only by the input the decoder actually used.
    offset += static_cast<std::size_t>(next_in - in_start);
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      if (offset != it->data.size()) return std::nullopt;  // bytes after the end of the stream
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    // Needs more input.
    if (offset >= it->data.size()) return std::nullopt;  // the stream ends early
  }
}

std::optional<shell::PageResponse> EmbeddedPageTable::serve(std::string_view address_path) const {
  using namespace pages_detail;
  const std::string requested = requested_path(address_path);
  // The requested path is tried first, then with ".html", then as a folder's index.html, and last
  // the root index.html, so any path that is not found is served the root page.
  const std::string candidates[] = {key_for(requested), key_for(requested + ".html"),
                                    key_for(requested + "/index.html"), "/index.html"};
  for (const auto& key : candidates) {
    if (auto body = get(key)) {
      // The type follows the requested path, not the key that matched. A missing "x.js" served the
      // root page is typed text/html if that page starts with a recognised tag, and
      // text/javascript otherwise.
      std::string type = content_type(requested, *body);
      return shell::PageResponse{std::move(*body), std::move(type)};
    }
  }
  return std::nullopt;
}

}  // namespace vellorin
