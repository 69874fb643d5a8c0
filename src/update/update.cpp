/*
 * Turns version texts into comparable triples and the update manifest into a record, then runs the
 * checks that fetch, compare and store that record. The manifest is read by a SAX reader that
 * takes only the three top-level fields it knows and skips or refuses everything else.
 * check_for_update builds one client per check, fetches the manifest, compares the two versions,
 * and returns a record only for a newer version with a Windows address. record_update, update_info
 * and open_download all go through the same locked slot of the managed state, and
 * run_update_checks repeats check and record until its sleep callback returns false.
 */
#include "update/update.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <exception>
#include <utility>
#include <vector>

#include "commands/answers.hpp"

namespace vellorin {
namespace {

// ---- versions ----

bool unicode_white_space(char32_t c) {
  // The code points of the Unicode White_Space property, from tab through carriage return up to
  // the ideographic space U+3000.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The character that starts at `text[0]` and its length in bytes; none when `text` does not
// start with a well-formed UTF-8 sequence.
std::optional<std::pair<char32_t, std::size_t>> decode(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return std::pair{char32_t(b0), std::size_t(1)};
  // The lead byte gives the length: 0xC2 to 0xDF means 2, 0xE0 to 0xEF means 3, 0xF0 and up means
  // 4; continuation bytes and the lead bytes 0xC0 and 0xC1 get 0 and fail.
  std::size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 ? 2 : 0;
  if (n == 0 || b0 > 0xF4 || text.size() < n) return std::nullopt;
  // Keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  // For example, C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  char32_t c = b0 & (0x3F >> (n - 1));
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  static constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms (E0 80 80 decodes to 0, below 0x800), values past 0x10FFFF (F4 90 80
  // 80) and UTF-16 surrogates.
  if (c < shortest[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return std::pair{c, n};
}

std::string_view trim_white_space(std::string_view text) {
  // Stops at the first character that is not white space, or at a byte that does not decode, so
  // bad UTF-8 at the front is kept.
  while (auto c = decode(text)) {
    if (!unicode_white_space(c->first)) break;
    text.remove_prefix(c->second);
  }
  while (!text.empty()) {
    // The last character starts at the last byte that is not a continuation byte.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto c = decode(text.substr(start));
    // Stops unless exactly one well-formed white-space character ends the text. For example, a
    // trailing U+3000 (E3 80 80) backs up over two continuation bytes to E3, decodes to 3 bytes
    // and is removed.
    if (!c || start + c->second != text.size() || !unicode_white_space(c->first)) break;
    text.remove_suffix(c->second);
  }
  return text;
}

std::optional<std::uint32_t> version_piece(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char ch : piece) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(ch - '0');
    // Checked after every digit, so the 64-bit value never overflows. "4294967296" fails on its
    // last digit, and "007" gives 7.
    if (value > 0xFFFF'FFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// ---- the manifest ----

bool json_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads the manifest's events; any event it cannot accept stops the parse.
class ManifestReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  using json = nlohmann::json;

  // Every scalar goes through scalar(), and only a string keeps its text. Booleans, numbers and
  // binary count as Other and are accepted only where the value is skipped.
  bool null() override { return scalar(Kind::Null, {}); }
  bool boolean(bool) override { return scalar(Kind::Other, {}); }
  bool number_integer(json::number_integer_t) override { return scalar(Kind::Other, {}); }
  bool number_unsigned(json::number_unsigned_t) override { return scalar(Kind::Other, {}); }
  bool number_float(json::number_float_t, const json::string_t&) override { return scalar(Kind::Other, {}); }
  bool string(json::string_t& s) override { return scalar(Kind::String, std::move(s)); }
  bool binary(json::binary_t&) override { return scalar(Kind::Other, {}); }

  // An object and an array both go through open(); the first one at the top level decides between
  // the object form and the array form.
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(json::string_t& k) override {
    if (depth_ != 1) return true;  // inside a skipped value
    // The indexes 0, 1 and 2 match the array positions and seen_. An unknown key gets -1, which
    // makes take() skip its value, and repeated unknown keys are allowed.
    field_ = k == "version" ? 0 : k == "windows" ? 1 : k == "macos" ? 2 : -1;
    if (field_ >= 0) {
      if (seen_[field_]) return refuse("the key `" + k + "` occurs twice");
      seen_[field_] = true;
    }
    return true;
  }

  // Keeps a reason that refuse() already set. Returning false stops the parse.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    if (error_.empty()) error_ = e.what();
    return false;
  }

  std::expected<UpdateManifest, std::string> result() {
    if (!error_.empty()) return std::unexpected(error_);
    // For example, ["1.0.3", null] has two elements and is refused, and {"windows": null} has no
    // version and is refused.
    if (object_form_ ? !seen_[0] : elements_ != 3) {
      return std::unexpected(std::string(object_form_ ? "no version" : "the array does not hold three elements"));
    }
    return std::move(manifest_);
  }

 private:
  enum class Kind { Null, String, Other, Nested };

  bool refuse(std::string why) {
    error_ = std::move(why);
    return false;
  }

  // At depth 1, a nested container is one member value or element: it takes a field or an array
  // position like a scalar, so a known field that holds a container is refused. Its inner events
  // are then ignored because depth_ is past 1.
  bool open(bool object) {
    if (depth_ == 0) {
      object_form_ = object;
    } else if (depth_ == 1 && !take(Kind::Nested, {})) {
      return false;
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  bool scalar(Kind kind, std::string text) {
    if (depth_ == 0) return refuse("the manifest is not an object or an array");
    // Values deeper than the top level belong to a container that was already taken at depth 1.
    if (depth_ > 1) return true;
    return take(kind, std::move(text));
  }

  // A value at the top level of the object or the array.
  bool take(Kind kind, std::string text) {
    // In the array form, the position picks the field: 0 is version, 1 is windows, 2 is macos. A
    // fourth element is refused before anything else happens.
    int field = field_;
    if (!object_form_) {
      if (elements_ == 3) return refuse("the array holds more than three elements");
      field = elements_++;
    }
    if (field < 0) return true;  // another key: skipped with its value
    // The member's value is used up, so the next value waits for its key.
    field_ = -1;
    if (field == 0) {
      if (kind != Kind::String) return refuse("the version is not a text");
      manifest_.version = std::move(text);
      return true;
    }
    if (kind != Kind::String && kind != Kind::Null) return refuse("an address is neither a text nor null");
    auto& slot = field == 1 ? manifest_.windows : manifest_.macos;
    // A null leaves the slot empty.
    if (kind == Kind::String) slot = std::move(text);
    return true;
  }

  UpdateManifest manifest_;
  std::string error_;
  // 0 is outside any container, and 1 is inside the top-level object or array.
  int depth_ = 0;
  bool object_form_ = true;
  int field_ = -1;  // the key of the object member whose value comes next
  // Used only in the array form.
  int elements_ = 0;
  bool seen_[3] = {false, false, false};
};

}  // namespace

std::optional<VersionTriple> parse_version(std::string_view text) {
  text = trim_white_space(text);
  // Everything from the first "-" or "+" is cut; " 1.2.3-beta+5 " becomes "1.2.3". Without either
  // sign, npos keeps the whole text.
  text = text.substr(0, text.find_first_of("-+"));
  std::string_view pieces[3];
  bool present[3] = {false, false, false};
  for (int i = 0; i < 3; ++i) {
    present[i] = true;
    const auto dot = text.find('.');
    pieces[i] = text.substr(0, dot);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  VersionTriple triple;
  std::uint32_t* slots[3] = {&triple.major, &triple.minor, &triple.patch};
  for (int i = 0; i < 3; ++i) {
    if (!present[i]) continue;
    auto value = version_piece(pieces[i]);
    if (!value) return std::nullopt;
    *slots[i] = *value;
  }
  return triple;
}

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view body) {
  std::size_t first = 0;
  while (first < body.size() && json_white_space(body[first])) ++first;
  // Only JSON white space is skipped; a byte-order mark makes the first byte neither "{" nor "[".
  if (first == body.size()) return std::unexpected(std::string("the body is empty"));
  if (body[first] != '{' && body[first] != '[') {
    return std::unexpected(std::string("the manifest is not an object or an array"));
  }
  // The reader takes a NUL byte for the end of the text: whatever followed one would pass unseen.
  if (body.find('\0') != std::string_view::npos) return std::unexpected(std::string("the manifest holds a NUL byte"));
  // sax_parse runs strict, so anything after the value is a parse error, and comments are not
  // allowed. Its return value is ignored because the reader holds the reason.
  ManifestReader reader;
  (void)nlohmann::json::sax_parse(body.substr(first), &reader, nlohmann::json::input_format_t::json, true, false);
  return reader.result();
}

std::string serialize_update_info(const UpdateInfo& info) { return answers::to_json(info); }

std::optional<UpdateManifest> fetch_update_manifest(platform::HttpClient& client, std::string_view manifest_url) {
  auto response = client.get(manifest_url);
  // A missing response and any status outside 2xx both give none; a parse error's reason is
  // dropped.
  if (!response || response->status < 200 || response->status > 299) return std::nullopt;
  auto manifest = parse_update_manifest(response->body);
  if (!manifest) return std::nullopt;
  return std::move(*manifest);
}

std::optional<UpdateInfo> check_for_update(platform::Http& http, const UpdateServer& server,
                                           std::string_view own_version) {
  try {
    std::optional<UpdateManifest> manifest;
    {
      platform::HttpOptions options;
      options.total_limit = server.request_limit;
      // The client follows at most ten redirects, and the body is capped at update_body_cap.
      options.max_redirects = 10;
      options.body_cap = update_body_cap;
      options.extra_ca_file = server.extra_ca_file;
      auto client = http.make_client(options);
      if (!client) return std::nullopt;
      manifest = fetch_update_manifest(**client, server.manifest_url());
    }  // the client goes with its connections
    if (!manifest) return std::nullopt;
    const auto found = parse_version(manifest->version);
    const auto own = parse_version(own_version);
    // The defaulted <=> compares major, minor and patch in that order, so "1.0.10" is newer than
    // "1.0.2". An equal version, an unreadable one or a missing Windows address gives none.
    if (!found || !own || !(*found > *own) || !manifest->windows) return std::nullopt;
    return UpdateInfo{std::move(manifest->version), std::move(*manifest->windows)};
  } catch (...) {
    return std::nullopt;  // out of memory, or a client that threw: nothing found
  }
}

bool record_update(shell::App& app, const UpdateInfo& info) {
  auto* state = app.state<UpdateState>();
  if (state == nullptr) return false;
  bool fresh = false;
  {
    auto latest = state->latest.lock();
    if (!latest) return false;
    auto& slot = **latest;
    // Versions are compared as text, so "1.0.3" and "1.0.3 " count as different and the second
    // emits again.
    fresh = !slot || slot->version != info.version;
    slot = info;  // also an unchanged version refreshes the address
  }
  // emit runs after the lock's scope has closed, and its result is ignored.
  if (fresh) (void)app.emit(update_event, serialize_update_info(info));
  return fresh;
}

void run_update_checks(shell::App& app, platform::Http& http, const UpdateServer& server, const UpdateSleep& sleep) {
  // The do-while makes the first check run before any sleep.
  do {
    try {
      // Uses the default own version, own_version_text.
      if (auto found = check_for_update(http, server)) (void)record_update(app, *found);
    } catch (...) {
      // A record that could not be stored or sent is dropped like a failed check.
    }
  } while (sleep(update_check_interval));
}

std::optional<UpdateInfo> update_info(shell::App& app) {
  auto* state = app.state<UpdateState>();
  if (state == nullptr) return std::nullopt;
  auto latest = state->latest.lock();
  if (!latest) return std::nullopt;
  // The record is copied while the lock is held; the lock ends when the function returns.
  return **latest;
}

namespace {

// A control character (C0, DEL, C1) or white space anywhere in the address. The address
// reaches the opener as one argument, but the handlers behind it may split or cut it there.
bool has_control_or_space(std::string_view address) {
  while (!address.empty()) {
    auto c = decode(address);
    if (!c) {
      address.remove_prefix(1);  // not UTF-8: the prefix test and the handler judge it
      continue;
    }
    // A value of 0x20 or below covers C0 and the space, and 0x7F to 0x9F covers DEL and C1.
    if (c->first <= 0x20 || (c->first >= 0x7F && c->first <= 0x9F) || unicode_white_space(c->first)) return true;
    address.remove_prefix(c->second);
  }
  return false;
}

}  // namespace

shell::Status open_download(shell::App& app, platform::UrlOpener& opener, std::string_view prefix) {
  auto info = update_info(app);
  if (!info) return shell::fail("no update");
  const std::string& url = info->url;
  if (url.size() < prefix.size() || url.compare(0, prefix.size(), prefix) != 0 || has_control_or_space(url)) {
    return shell::fail("bad url");
  }
  // The opener's own error text is passed through.
  if (auto opened = opener.open(url); !opened) return shell::fail(std::move(opened.error()));
  return {};
}

}  // namespace vellorin
