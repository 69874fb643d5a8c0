/*
 * Converts and checks what pages send: strict Base64 both ways, UTF-8 repair, a nesting scan done
 * before parsing, size checks on a call's body, and JSON reading that never throws. It also clamps
 * numbers into X geometry ranges and unsigned counts.
 */
#include "shell/gtk/text.hpp"

#include <array>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "shell/utf8.hpp"

namespace vellorin::shell::gtk {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the 64 alphabet characters maps to -1, which base64_decode refuses; '=' is
// among them, so padding is handled apart.
constexpr std::array<int, 256> make_decode_table() {
  std::array<int, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}
constexpr auto kDecode = make_decode_table();

constexpr std::int32_t kMaxCoordinate = 32767;

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out.push_back(kAlphabet[n >> 18 & 63]);
    out.push_back(kAlphabet[n >> 12 & 63]);
    out.push_back(kAlphabet[n >> 6 & 63]);
    out.push_back(kAlphabet[n & 63]);
  }
  // A final group of one or two bytes is padded with '='. "Ma" gives the bits 010011 010110 0001,
  // plus two zero bits, and so "TWE=".
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    std::uint32_t n = at(i) << 16;
    out.push_back(kAlphabet[n >> 18 & 63]);
    out.push_back(kAlphabet[n >> 12 & 63]);
    out.append("==");
  } else if (rest == 2) {
    std::uint32_t n = at(i) << 16 | at(i + 1) << 8;
    out.push_back(kAlphabet[n >> 18 & 63]);
    out.push_back(kAlphabet[n >> 12 & 63]);
    out.push_back(kAlphabet[n >> 6 & 63]);
    out.push_back('=');
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      // '=' is taken only in the third or fourth place of the last group. A character after it
      // fails below, so "AB=C" is refused.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;  // data after padding
      v[k] = kDecode[static_cast<unsigned char>(c)];
      if (v[k] < 0) return std::nullopt;
    }
    std::uint32_t n = static_cast<std::uint32_t>(v[0]) << 18 | static_cast<std::uint32_t>(v[1]) << 12 |
                      static_cast<std::uint32_t>(v[2]) << 6 | static_cast<std::uint32_t>(v[3]);
    // Bits below the padding must be zero (canonical form).
    if (pad == 1 && (n & 0xFF) != 0) return std::nullopt;
    if (pad == 2 && (n & 0xFFFF) != 0) return std::nullopt;
    out.push_back(static_cast<char>(n >> 16 & 0xFF));
    if (pad < 2) out.push_back(static_cast<char>(n >> 8 & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xFF));
  }
  return out;
}

std::string sanitize_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    // A step that utf8_step marks invalid becomes one U+FFFD, whatever its length. A NUL byte,
    // though valid, is replaced as well.
    const Utf8Step step = utf8_step(text);
    if (step.valid && text.front() != '\0') {
      out.append(text.substr(0, step.length));
    } else {
      out.append(kReplacementCharacter);
    }
    text.remove_prefix(step.length);
  }
  return out;
}

bool json_depth_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      // A backslash hides the next character, so an escaped quote does not end the string, and
      // brackets inside strings are never counted.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

Result<InvokeBody> page_body(std::string_view command, std::optional<std::string> args,
                             std::optional<std::string> raw) {
  const std::string limit = std::to_string(kMaxPagePayload >> 20) + " MiB";
  if (raw) {
    // Four Base64 characters carry three bytes.
    if (raw->size() / 4 * 3 > kMaxPagePayload + 2) {
      return fail(errors::invalid_args(command, "raw", "the raw bytes are larger than " + limit));
    }
    auto bytes = base64_decode(*raw);
    if (!bytes) return fail(errors::invalid_args(command, "raw", "not valid Base64"));
    if (bytes->size() > kMaxPagePayload) {
      return fail(errors::invalid_args(command, "raw", "the raw bytes are larger than " + limit));
    }
    return InvokeBody{InvokeBody::Kind::Raw, std::move(*bytes)};
  }
  if (!args) return InvokeBody{InvokeBody::Kind::Json, "{}"};
  if (args->size() > kMaxPagePayload) {
    return fail(errors::invalid_args(command, "args", "the arguments are larger than " + limit));
  }
  return InvokeBody{InvokeBody::Kind::Json, std::move(*args)};
}

namespace {
template <class Json>
Json read_page_text(std::string_view text) {
  // A NUL byte anywhere makes the text no JSON, checked before any parsing.
  if (text.find('\0') != std::string_view::npos) return Json(Json::value_t::discarded);
  std::string repaired;
  // The repaired copy is read only when repair_lone_surrogate_escapes reports that it filled one.
  if (repair_lone_surrogate_escapes(text, repaired)) text = repaired;
  // With exceptions off, malformed text yields a discarded value.
  return Json::parse(text, nullptr, false);
}
}  // namespace

nlohmann::json read_page_json(std::string_view text) { return read_page_text<nlohmann::json>(text); }

nlohmann::ordered_json read_page_json_in_order(std::string_view text) {
  return read_page_text<nlohmann::ordered_json>(text);
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::int32_t clamp_position(double v) {
  // The bounds are checked before rounding, so lround only sees values in range. 12.5 gives 13,
  // and -0.5 gives -1.
  if (std::isnan(v)) return 0;
  if (v <= -kMaxCoordinate) return -kMaxCoordinate;
  if (v >= kMaxCoordinate) return kMaxCoordinate;
  return static_cast<std::int32_t>(std::lround(v));
}

std::int32_t clamp_position(std::int64_t v) {
  if (v < -kMaxCoordinate) return -kMaxCoordinate;
  if (v > kMaxCoordinate) return kMaxCoordinate;
  return static_cast<std::int32_t>(v);
}

std::int32_t clamp_size(double v) {
  // Anything up to 1, NaN included, gives 1; 1.6 rounds to 2.
  if (std::isnan(v) || v <= 1) return 1;
  if (v >= kMaxCoordinate) return kMaxCoordinate;
  return std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(v)));
}

std::int32_t clamp_size(std::uint64_t v) {
  if (v < 1) return 1;
  if (v > static_cast<std::uint64_t>(kMaxCoordinate)) return kMaxCoordinate;
  return static_cast<std::int32_t>(v);
}

std::optional<std::uint64_t> saturate_u64(double v) {
  if (std::isnan(v) || v < 0) return std::nullopt;
  // 2^64 as a double; anything at or above saturates.
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  // Values below 2^64 are truncated: 3.9 gives 3, and -0.0 gives 0.
  return static_cast<std::uint64_t>(v);
}

}  // namespace vellorin::shell::gtk
