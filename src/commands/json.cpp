/*
 * Reads JSON text into Value trees through the nlohmann SAX reader and writes values back as
 * compact JSON. TreeBuilder gets one callback per token, keeps a stack of pointers to the
 * containers still open, and puts each finished value at the root or into the innermost container,
 * under the key from the latest key event. parse checks for NUL bytes and repairs lone surrogate
 * escapes before driving the reader, then asks the builder for the tree or an error message.
 * Writer appends everything to one string: a stack of per-container "nothing written yet" flags
 * decides where commas go, and after_key_ keeps a comma from landing between a key and its value.
 * format_number turns the shortest scientific digits from to_chars into plain or exponent
 * notation.
 */
#include "commands/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <system_error>

#include "shell/utf8.hpp"

namespace vellorin::json {

// ---- Value ----------------------------------------------------------------------------

Value Value::boolean(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.bool_ = b;
  return v;
}

Value Value::number(Number n) {
  Value v;
  v.kind_ = Kind::Number;
  v.number_ = n;
  return v;
}

Value Value::string(std::string s) {
  Value v;
  v.kind_ = Kind::String;
  v.string_ = std::move(s);
  return v;
}

Value Value::array() {
  Value v;
  v.kind_ = Kind::Array;
  return v;
}

Value Value::object() {
  Value v;
  v.kind_ = Kind::Object;
  return v;
}

// Walking from the back makes the last of repeated names win: in {"a":1,"a":2}, find("a") gives 2.
// The search is linear in the member count.
const Value* Value::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  for (auto it = members_.rbegin(); it != members_.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

// The returned reference lasts only until the next push on this value, because items_ may
// reallocate.
Value& Value::push(Value v) {
  items_.push_back(std::move(v));
  return items_.back();
}

// Like push, the reference lasts only until the next add on this value, because members_ may
// reallocate.
Value& Value::add(std::string key, Value v) {
  members_.emplace_back(std::move(key), std::move(v));
  return members_.back().second;
}

// ---- reading --------------------------------------------------------------------------

namespace {

using nl = nlohmann::json;

// A callback that returns false stops the reading. put never returns null, so the value callbacks
// only stop on the depth limit in open.
class TreeBuilder final : public nlohmann::json_sax<nl> {
 public:
  bool null() override { return put(Value::null()) != nullptr; }
  bool boolean(bool v) override { return put(Value::boolean(v)) != nullptr; }

  bool number_integer(number_integer_t v) override {
    // Only texts with a leading minus arrive here; "-0" is the number -0.
    Number n;
    n.whole = n.exact = n.negative = true;
    n.integer = v;
    // The double may round where integer does not: -9007199254740993 keeps its exact integer but
    // its value becomes -9007199254740992.
    n.value = v == 0 ? -0.0 : static_cast<double>(v);
    return put(Value::number(n)) != nullptr;
  }

  // Unsigned values up to 2^64-1 keep their exact magnitude, while value rounds above 2^53.
  bool number_unsigned(number_unsigned_t v) override {
    Number n;
    n.whole = n.exact = true;
    n.magnitude = v;
    n.value = static_cast<double>(v);
    return put(Value::number(n)) != nullptr;
  }

  bool number_float(number_float_t v, const string_t& text) override {
    // Also whole numbers too large for 64 bits: they keep `whole` but not `exact`.
    Number n;
    n.value = v;
    // The text holds the locale's decimal point in place of '.' (the reader parses with
    // strtod), so "whole" means nothing but digits after an optional minus.
    n.negative = !text.empty() && text.front() == '-';
    // A fraction point or an exponent stops the digit scan: "1e2" and "1.0" are not whole, while
    // "-18446744073709551616" is. exact stays false here in every case.
    n.whole = !text.empty() && text.find_first_not_of("0123456789", n.negative ? 1 : 0) == std::string::npos;
    return put(Value::number(n)) != nullptr;
  }

  bool string(string_t& v) override { return put(Value::string(std::move(v))) != nullptr; }
  bool binary(binary_t&) override { return false; }  // not produced by JSON text

  bool start_object(std::size_t) override { return open(Value::object()); }
  bool start_array(std::size_t) override { return open(Value::array()); }
  // The key waits here until the member's value arrives, and put then moves it out.
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    // Only the first message is kept, so a depth error set by open is never replaced.
    if (error_.empty()) error_ = "not valid JSON (at byte " + std::to_string(position) + ")";
    return false;
  }

  std::expected<Value, std::string> result(bool ok) {
    // A failure without a message, such as a caught exception or binary returning false, is
    // reported with the generic text.
    if (!ok || !error_.empty()) return std::unexpected(error_.empty() ? std::string("not valid JSON") : error_);
    return std::move(root_);
  }

 private:
  // At the top level the value replaces root_. Inside an array it is appended. Otherwise it is
  // added under the pending key, which is moved out, so each member needs a fresh key event.
  Value* put(Value v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value& parent = *open_.back();
    if (parent.is_array()) return &parent.push(std::move(v));
    return &parent.add(std::move(key_), std::move(v));
  }
  bool open(Value container) {
    // The check counts the containers already open. With max_depth 64, sixty-four nested '[' are
    // accepted and the sixty-fifth is refused.
    if (static_cast<int>(open_.size()) >= max_depth) {
      error_ = "nested deeper than " + std::to_string(max_depth) + " levels";
      return false;
    }
    // The slot stays put while it is the innermost open container: its parent only grows
    // again after it was closed.
    open_.push_back(put(std::move(container)));
    return true;
  }
  bool close() {
    // The reader only reports an end that matches an open start, so the stack is never empty here.
    open_.pop_back();
    return true;
  }

  Value root_;
  // These pointers point into root_'s tree, innermost container last.
  std::vector<Value*> open_;
  std::string key_;
  std::string error_;
};

}  // namespace

std::expected<Value, std::string> parse(std::string_view text) {
  // The reader takes a NUL byte for the end of the text: whatever follows one would pass
  // unseen. No JSON text holds one (inside a string it must be escaped).
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    return std::unexpected("not valid JSON (at byte " + std::to_string(nul + 1) + ")");
  std::string repaired;
  // The text view is pointed at repaired, which lives until the end of this function, past the
  // reading.
  if (shell::repair_lone_surrogate_escapes(text, repaired)) text = repaired;
  TreeBuilder builder;
  bool ok = false;
  try {
    // The strict flag makes the reader refuse anything after the value, and comments are not
    // accepted.
    ok = nl::sax_parse(text.begin(), text.end(), &builder, nl::input_format_t::json, true, false);
  } catch (const std::exception&) {
    ok = false;
  }
  return builder.result(ok);
}

// ---- writing --------------------------------------------------------------------------

std::string format_number(double value) {
  if (!std::isfinite(value)) return "null";
  // The shortest digits that read back to `value`, as d.ddde[+-]xx.
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that round-trip. For example, 150.0
  // gives "1.5e+02".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc()) return "null";
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));

  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits += c;
  int exponent = 0;
  // The exponent is read past the 'e' and an optional '+'. "1.5e+02" gives 2 and "1.5e-07" gives
  // -7.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  const int n = static_cast<int>(digits.size());

  // Exponent form applies outside the plain range: 1e21 gives "1e21", and 1.5e-7 gives "1.5e-7".
  if (exponent >= 21 || exponent < -6) {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(exponent);
  } else if (exponent >= 0) {
    // The digits fit before the point, so they are padded with zeros. Digits "15" with exponent 2
    // give "150".
    if (n <= exponent + 1) {
      out += digits;
      out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
    } else {
      // The point falls inside the digits. Digits "12345" with exponent 2 give "123.45".
      out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
      out += '.';
      out.append(digits, static_cast<std::size_t>(exponent + 1));
    }
  } else {
    // Zeros go after "0.". Digits "15" with exponent -3 give "0.0015".
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

void Writer::before_value() {
  // The value right after a key gets no comma. key's own string call already placed one before the
  // key if it was needed.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // At the top level nothing is written. Inside a container, every entry but the first is preceded
  // by a comma, so begin_array, 1, 2 gives "[1,2]".
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

Writer& Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
  return *this;
}

Writer& Writer::number(double value) {
  before_value();
  out_ += format_number(value);
  return *this;
}

Writer& Writer::integer(std::int64_t value) {
  before_value();
  out_ += std::to_string(value);
  return *this;
}

Writer& Writer::unsigned_integer(std::uint64_t value) {
  before_value();
  out_ += std::to_string(value);
  return *this;
}

Writer& Writer::string(std::string_view s) {
  before_value();
  out_ += '"';
  while (!s.empty()) {
    const char c = s.front();
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      default:
        if (u < 0x20) {
          static constexpr char hex[] = "0123456789abcdef";
          out_ += "\\u00";
          out_ += hex[u >> 4];
          out_ += hex[u & 0xF];
        } else if (u < 0x80) {
          out_ += c;
        } else {
          const shell::Utf8Step step = shell::utf8_step(s);
          if (step.valid) {
            out_.append(s.substr(0, step.length));
          } else {
            out_ += shell::kReplacementCharacter;
          }
          // The step's bytes are consumed in all, with the loop's own remove_prefix taking the
          // last one.
          s.remove_prefix(step.length - 1);
        }
    }
    s.remove_prefix(1);
  }
  out_ += '"';
  return *this;
}

Writer& Writer::value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return null();
    case Value::Kind::Bool:
      return boolean(v.as_bool());
    case Value::Kind::Number: {
      const Number& n = v.as_number();
      // Exact whole numbers are written from their exact field. Negative zero goes through number
      // so that it stays "-0". Others go through format_number: "1.50" is written as 1.5, and
      // 18446744073709551616 is written as 18446744073709552000.
      if (n.exact && !(n.negative && n.integer == 0))
        return n.negative ? integer(n.integer) : unsigned_integer(n.magnitude);
      return number(n.value);
    }
    case Value::Kind::String:
      return string(v.as_string());
    case Value::Kind::Array:
      begin_array();
      for (const auto& item : v.items()) value(item);
      return end_array();
    case Value::Kind::Object:
      begin_object();
      // Members are written in stored order, repeated names included.
      for (const auto& [k, m] : v.members()) key(k).value(m);
      return end_object();
  }
  return *this;
}

Writer& Writer::begin_object() {
  before_value();
  out_ += '{';
  first_.push_back(true);
  return *this;
}

Writer& Writer::key(std::string_view name) {
  string(name);
  out_ += ':';
  // This tells the next value's before_value to skip its comma.
  after_key_ = true;
  return *this;
}

Writer& Writer::end_object() {
  out_ += '}';
  if (!first_.empty()) first_.pop_back();
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_ += '[';
  first_.push_back(true);
  return *this;
}

Writer& Writer::end_array() {
  out_ += ']';
  if (!first_.empty()) first_.pop_back();
  return *this;
}

}  // namespace vellorin::json
