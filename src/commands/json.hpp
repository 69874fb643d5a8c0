#pragma once
// JSON for the pages' commands: a reader that remembers how each number was written (the
// capture integers must be written as whole numbers) and a writer for the answers.
//
// Reading. `parse` reads one JSON text into a `Value`. A number keeps its nearest 64-bit
// float and whether its text had neither a fraction nor an exponent ("whole"); whole numbers
// that fit 64 bits also keep their exact value. An object keeps its members in text order,
// repeated keys included; `find` gives the last member of a name, as the pages' own
// JSON.parse would. Texts nested deeper than `max_depth` are refused, so nothing a page
// sends can exhaust the stack. Anything after the value is refused, a NUL byte included; an
// escaped lone surrogate ("\ud800", which the pages' JSON.stringify writes) reads as U+FFFD.
//
// Writing. `Writer` builds compact JSON text. Numbers are written with the fewest digits
// that read back to the same 64-bit float, in plain decimal notation from 1e-6 up to 1e21
// and in exponent notation ("1e21", "5e-324") outside that range; -0 stays "-0"; a number
// that is not finite is written as null. Texts are escaped as JSON requires; bytes that are
// not UTF-8 are written as U+FFFD, so the answer is always valid UTF-8.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellorin::json {

inline constexpr int max_depth = 64;

struct Number {
  double value = 0;             // the nearest 64-bit float
  bool whole = false;           // written without fraction or exponent
  bool negative = false;        // written with a leading minus
  bool exact = false;           // whole and within 64 bits: `integer` / `magnitude` hold it
  std::int64_t integer = 0;     // the exact value, when exact and negative
  std::uint64_t magnitude = 0;  // the exact value, when exact and not negative
};

class Value {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };
  using Member = std::pair<std::string, Value>;

  Value() = default;
  static Value null() { return Value(); }
  static Value boolean(bool b);
  static Value number(Number n);
  static Value string(std::string s);
  static Value array();
  static Value object();

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_number() const { return kind_ == Kind::Number; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }

  bool as_bool() const { return bool_; }
  const Number& as_number() const { return number_; }
  const std::string& as_string() const { return string_; }
  const std::vector<Value>& items() const { return items_; }
  const std::vector<Member>& members() const { return members_; }

  // The last member named `key` of an object; nullptr when there is none or this is not
  // an object.
  const Value* find(std::string_view key) const;

  // For building: append an item to an array, a member to an object.
  Value& push(Value v);
  Value& add(std::string key, Value v);

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  Number number_;
  std::string string_;
  std::vector<Value> items_;
  std::vector<Member> members_;
};

// The JSON text read, or why it is not valid JSON.
std::expected<Value, std::string> parse(std::string_view text);

// The text of one number as the writer writes it ("null" when not finite).
std::string format_number(double value);

class Writer {
 public:
  Writer& null();
  Writer& boolean(bool value);
  Writer& number(double value);
  Writer& integer(std::int64_t value);
  Writer& unsigned_integer(std::uint64_t value);
  Writer& string(std::string_view utf8);
  Writer& value(const Value& value);  // a parsed value, written again

  Writer& begin_object();
  Writer& key(std::string_view name);  // inside an object, before each member's value
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  std::string out_;
  std::vector<bool> first_;  // per open container: no member written yet
  bool after_key_ = false;
};

}  // namespace vellorin::json
