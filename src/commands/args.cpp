/*
 * Reads the named arguments of a page's command out of its request body. The Args constructor
 * decides once whether the body is raw, unparsable JSON, a non-object or a usable object. Every
 * reader then goes through lookup, and usually required, checks the member's kind and converts it.
 * Each refusal goes through refuse, so the error names the command and the key. The decoders call
 * the readers one key at a time through VELLORIN_READ, which returns the first error it meets.
 * string_record serves both the binding list and the menu labels.
 */
#include "commands/args.hpp"

#include <array>
#include <limits>

#include "commands/saturate.hpp"

namespace vellorin::commands {

namespace {

// Names the kind of a value for the error texts; the last return is reached only if kind() gives a
// value outside the listed cases.
std::string found(const json::Value& v) {
  switch (v.kind()) {
    case json::Value::Kind::Null:
      return "null";
    case json::Value::Kind::Bool:
      return "a boolean";
    case json::Value::Kind::Number:
      return "a number";
    case json::Value::Kind::String:
      return "a string";
    case json::Value::Kind::Array:
      return "an array";
    case json::Value::Kind::Object:
      return "an object";
  }
  return "a value";
}

std::string expected(std::string_view what, const json::Value& v) {
  return "expected " + std::string(what) + ", found " + found(v);
}

// The strings named `names` of an object, or the items of an array of exactly that many
// strings; the error says why not (without the key). `type` names the record in the errors of
// the wrong kind or length of value: "struct GlobalBinding".
template <std::size_t N>
Result<std::array<std::string, N>> string_record(const json::Value& v, const std::array<std::string_view, N>& names,
                                                 std::string_view type) {
  std::array<std::string, N> out;
  // In the object form the names are checked in their listed order, so with both `id` and `label`
  // missing the error names `id`; members with other names are never looked at.
  if (v.is_object()) {
    for (std::size_t i = 0; i < N; ++i) {
      const json::Value* m = v.find(names[i]);
      if (m == nullptr) return shell::fail("the member `" + std::string(names[i]) + "` is missing");
      if (!m->is_string()) return shell::fail("`" + std::string(names[i]) + "` is " + found(*m) + ", not a string");
      out[i] = m->as_string();
    }
    return out;
  }
  if (v.is_array()) {
    const auto& items = v.items();
    // In the array form the length must be exactly N, so a binding given as ["a", "b"] fails with
    // "invalid length 2, expected struct GlobalBinding with 3 elements" before any item is
    // checked.
    if (items.size() != N)
      return shell::fail("invalid length " + std::to_string(items.size()) + ", expected " + std::string(type) +
                         " with " + std::to_string(N) + " elements");
    for (std::size_t i = 0; i < N; ++i) {
      if (!items[i].is_string())
        return shell::fail("element " + std::to_string(i) + " is " + found(items[i]) + ", not a string");
      out[i] = items[i].as_string();
    }
    return out;
  }
  return shell::fail("invalid type: " + found(v) + ", expected " + std::string(type));
}

}  // namespace

// A raw body is never parsed; raw_ alone makes every later lookup refuse.
Args::Args(std::string command, const shell::InvokeBody& body) : command_(std::move(command)) {
  if (body.kind == shell::InvokeBody::Kind::Raw) {
    raw_ = true;
    return;
  }
  auto parsed = json::parse(body.data);
  // A parse failure is kept as text instead of being thrown, so the command still runs and its
  // first key read reports the failure.
  if (!parsed) {
    unreadable_ = "the arguments are " + parsed.error();
    return;
  }
  value_ = std::move(*parsed);
  // A parsed non-object such as [1, 2] is stored as unreadable with "the arguments are an array,
  // not an object", and lookup refuses before value_ is ever searched.
  if (!value_.is_object()) unreadable_ = "the arguments are " + found(value_) + ", not an object";
}

std::unexpected<std::string> Args::refuse(std::string_view key, std::string_view why) const {
  return shell::fail(shell::errors::invalid_args(command_, key, why));
}

// Raw is checked before unreadable. Only a usable object reaches find, whose nullptr stands for a
// missing member and is passed on for the caller to judge.
Result<const json::Value*> Args::lookup(std::string_view key) const {
  if (raw_) return refuse(key, "the arguments came as raw bytes");
  if (!unreadable_.empty()) return refuse(key, unreadable_);
  return value_.find(key);
}

Result<const json::Value*> Args::required(std::string_view key) const {
  auto v = lookup(key);
  // Only a missing member is refused here; a member present as JSON null passes and is reported by
  // the caller's kind check as "found null".
  if (v && *v == nullptr) return refuse(key, "the member is missing");
  return v;
}

// The member is required, but any kind is accepted, null included.
Result<const json::Value*> Args::value(std::string_view key) const { return required(key); }

Result<double> Args::number(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_number()) return refuse(key, expected("a number", **v));
  return (*v)->as_number().value;
}

Result<std::int32_t> Args::int32(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  constexpr std::string_view what = "a 32-bit signed integer";
  if (!(*v)->is_number()) return refuse(key, expected(what, **v));
  const json::Number& n = (*v)->as_number();
  // A number written with a fraction or an exponent is refused even when its value is whole, so
  // 5.0 and 5e0 both fail.
  if (!n.whole) return refuse(key, "expected " + std::string(what) + ", found a number with a fraction or an exponent");
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::uint64_t hi = std::numeric_limits<std::int32_t>::max();
  // Negatives are compared as the signed integer and others as the unsigned magnitude, so
  // -2147483649 and 2147483648 are both refused. A number that is not exact is refused as out of
  // range whatever its sign.
  if (!n.exact || (n.negative ? n.integer < lo : n.magnitude > hi))
    return refuse(key, "expected " + std::string(what) + ", found a number out of range");
  return n.negative ? saturate<std::int32_t>(n.integer) : saturate<std::int32_t>(n.magnitude);
}

Result<std::uint32_t> Args::uint32(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  constexpr std::string_view what = "a 32-bit unsigned integer";
  if (!(*v)->is_number()) return refuse(key, expected(what, **v));
  const json::Number& n = (*v)->as_number();
  if (!n.whole) return refuse(key, "expected " + std::string(what) + ", found a number with a fraction or an exponent");
  // A negative number passes only when it is exactly zero, so "-0" reads as 0 while "-1" is
  // refused as negative.
  if (n.negative && !(n.exact && n.integer == 0))
    return refuse(key, "expected " + std::string(what) + ", found a negative number");
  if (!n.exact || n.magnitude > std::numeric_limits<std::uint32_t>::max())
    return refuse(key, "expected " + std::string(what) + ", found a number out of range");
  return saturate<std::uint32_t>(n.magnitude);
}

Result<bool> Args::boolean(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_bool()) return refuse(key, expected("true or false", **v));
  return (*v)->as_bool();
}

Result<std::string> Args::text(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_string()) return refuse(key, expected("a string", **v));
  return (*v)->as_string();
}

Result<bool> Args::optional_boolean(std::string_view key) const {
  // This uses lookup rather than required, so a missing member reads as false, yet raw or
  // unreadable arguments are still refused.
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  if (*v == nullptr || (*v)->is_null()) return false;
  if (!(*v)->is_bool()) return refuse(key, expected("true, false or null", **v));
  return (*v)->as_bool();
}

Result<std::optional<std::string>> Args::optional_text(std::string_view key) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  // Missing and null both give an empty optional; an empty string is a value, not none.
  if (*v == nullptr || (*v)->is_null()) return std::optional<std::string>();
  if (!(*v)->is_string()) return refuse(key, expected("a string or null", **v));
  return std::optional<std::string>((*v)->as_string());
}

Result<std::vector<GlobalBinding>> Args::bindings(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  // Every element must decode. The first one that fails stops the list, and its index prefixes the
  // error, e.g. "binding 1: the member `accel` is missing".
  if (!(*v)->is_array()) return refuse(key, expected("an array of bindings", **v));
  // The order of the names is the order of the GlobalBinding fields they fill, and of the items an
  // array element must have.
  static constexpr std::array<std::string_view, 3> names{"id", "accel", "label"};
  std::vector<GlobalBinding> out;
  const auto& items = (*v)->items();
  out.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto b = string_record(items[i], names, "struct GlobalBinding");
    if (!b) return refuse(key, "binding " + std::to_string(i) + ": " + b.error());
    out.push_back(GlobalBinding{std::move((*b)[0]), std::move((*b)[1]), std::move((*b)[2])});
  }
  return out;
}

Result<MenuLabels> Args::menu_labels(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  static constexpr std::array<std::string_view, 4> names{"toggle", "toolbar", "clear", "quit"};
  // The whole member goes to string_record, which accepts either the object form or the four-item
  // array form.
  auto l = string_record(**v, names, "struct MenuLabels");
  if (!l) return refuse(key, l.error());
  return MenuLabels{std::move((*l)[0]), std::move((*l)[1]), std::move((*l)[2]), std::move((*l)[3])};
}

// ---- decoders -------------------------------------------------------------------------

// Reads `expr` into `var`, or returns its error.
#define VELLORIN_READ(var, expr)                                          \
  auto var##_read = (expr);                                               \
  if (!var##_read) return std::unexpected(std::move(var##_read.error())); \
  auto var = std::move(*var##_read)

// Each decoder reads its keys in the listed order and returns at the first refusal, so with
// `enabled` missing and `sparePanels` wrong the error names `enabled`.
Result<ClickThroughArgs> decode_set_click_through(const Args& args) {
  VELLORIN_READ(enabled, args.boolean("enabled"));
  VELLORIN_READ(spare_panels, args.optional_boolean("sparePanels"));
  return ClickThroughArgs{enabled, spare_panels};
}

Result<ToolbarFrame> decode_set_toolbar_frame(const Args& args) {
  VELLORIN_READ(width, args.number("width"));
  VELLORIN_READ(height, args.number("height"));
  VELLORIN_READ(dx, args.number("dx"));
  VELLORIN_READ(dy, args.number("dy"));
  VELLORIN_READ(strip_x, args.number("stripX"));
  VELLORIN_READ(strip_y, args.number("stripY"));
  VELLORIN_READ(strip_w, args.number("stripW"));
  VELLORIN_READ(strip_h, args.number("stripH"));
  return ToolbarFrame{width, height, dx, dy, strip_x, strip_y, strip_w, strip_h};
}

Result<StripRect> decode_publish_strip_rect(const Args& args) {
  VELLORIN_READ(x, args.number("x"));
  VELLORIN_READ(y, args.number("y"));
  VELLORIN_READ(w, args.number("w"));
  VELLORIN_READ(h, args.number("h"));
  return StripRect{x, y, w, h};
}

Result<std::vector<GlobalBinding>> decode_set_global_shortcuts(const Args& args) { return args.bindings("bindings"); }

Result<MenuLabels> decode_set_menu_labels(const Args& args) { return args.menu_labels("labels"); }

Result<NoticeText> decode_notify_no_compositor(const Args& args) {
  VELLORIN_READ(summary, args.text("summary"));
  VELLORIN_READ(body, args.text("body"));
  return NoticeText{std::move(summary), std::move(body)};
}

// The region numbers are required, while `dir` and `filterLabel` may be missing or null.
Result<SaveScreenshotArgs> decode_save_screenshot(const Args& args) {
  VELLORIN_READ(x, args.number("x"));
  VELLORIN_READ(y, args.number("y"));
  VELLORIN_READ(w, args.number("w"));
  VELLORIN_READ(h, args.number("h"));
  VELLORIN_READ(dir, args.optional_text("dir"));
  VELLORIN_READ(filter_label, args.optional_text("filterLabel"));
  return SaveScreenshotArgs{x, y, w, h, std::move(dir), std::move(filter_label)};
}

namespace {
// Shared by both capture commands. The position is signed and the size unsigned, so x = -10 is
// accepted while w = -10 is refused as negative.
Result<CaptureRequest> decode_capture(const Args& args) {
  VELLORIN_READ(x, args.int32("x"));
  VELLORIN_READ(y, args.int32("y"));
  VELLORIN_READ(w, args.uint32("w"));
  VELLORIN_READ(h, args.uint32("h"));
  return CaptureRequest{x, y, w, h};
}
}  // namespace

Result<CaptureRequest> decode_capture_region(const Args& args) { return decode_capture(args); }
Result<CaptureRequest> decode_capture_window_region(const Args& args) { return decode_capture(args); }

#undef VELLORIN_READ

}  // namespace vellorin::commands
