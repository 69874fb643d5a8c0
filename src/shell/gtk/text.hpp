#pragma once
// Text and number helpers of the gtk backend that need no GTK: Base64, UTF-8 repair,
// clamping of geometry before it reaches X, event-name checks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "shell/shell.hpp"

namespace vellorin::shell::gtk {

// The most one call of a page may carry: its arguments' JSON text, or its raw bytes. The
// program's own pages send a few kilobytes at most.
inline constexpr std::size_t kMaxPagePayload = std::size_t{16} << 20;
// As deep as the host takes a page's arguments (and so its event payloads): writing them
// out again recurses once per level. The page's half of the bridge refuses deeper ones too.
inline constexpr std::size_t kMaxArgsDepth = 64;

// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);
// Strict standard Base64 (padding required when the length needs it, no whitespace);
// nothing for malformed input.
std::optional<std::string> base64_decode(std::string_view text);

// The text with every malformed UTF-8 sequence (and every NUL byte) replaced by U+FFFD.
std::string sanitize_utf8(std::string_view text);

// True when no array or object in the JSON text lies more than `limit` levels deep (the
// outermost one is level 1). Strings are skipped; a malformed text is measured as far as it
// goes. Checked before a page's JSON is parsed into values that are written out again:
// writing them out recurses once per level.
bool json_depth_within(std::string_view text, std::size_t limit);

// The body of a page's call from the members of its bridge message: `args`, the arguments'
// JSON text (none: no arguments), or `raw`, Base64 of raw bytes. Checked before anything is
// parsed or decoded: a body over kMaxPagePayload, or Base64 that does not decode, gives the
// argument error.
Result<InvokeBody> page_body(std::string_view command, std::optional<std::string> args,
                             std::optional<std::string> raw);

// A page's JSON text read by the rules of the program's own command readers: nothing may
// follow the value (a NUL byte included), and an escaped lone surrogate reads as U+FFFD.
// A discarded value when it is no JSON text.
nlohmann::json read_page_json(std::string_view text);
// The same, with every object's keys kept in the order the text has them: what is passed on to
// other pages (an event's payload) reaches them as it was sent.
nlohmann::ordered_json read_page_json_in_order(std::string_view text);

// Event names: letters, digits and "-", "/", ":", "_", not empty.
bool valid_event_name(std::string_view name);

// Geometry that X accepts: positions within +-32767, sizes within 1..32767.
std::int32_t clamp_position(double v);
std::int32_t clamp_position(std::int64_t v);
std::int32_t clamp_size(double v);
std::int32_t clamp_size(std::uint64_t v);

// A JSON number from a page as a non-negative integer, saturated; nothing for NaN or
// negative values.
std::optional<std::uint64_t> saturate_u64(double v);

}  // namespace vellorin::shell::gtk
