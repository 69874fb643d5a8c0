// The JSON reader and writer: any text is read or refused without harm; what is read is
// written as valid UTF-8 that reads back to the same writing; numbers round-trip.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "commands/json.hpp"
#include "shell/utf8.hpp"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

std::string written(const vellorin::json::Value& v) {
  vellorin::json::Writer w;
  w.value(v);
  return w.take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto v = vellorin::json::parse(text)) {
    const std::string once = written(*v);
    check(vellorin::shell::utf8_lossy(once) == once, "the writing is valid UTF-8");
    auto again = vellorin::json::parse(once);
    check(again.has_value(), "the writing reads back");
    check(written(*again) == once, "the writing is stable");
  }
  // The first eight bytes as a number: written in its shortest form, read back the same.
  if (size >= 8) {
    double d;
    std::memcpy(&d, data, sizeof d);
    const std::string n = vellorin::json::format_number(d);
    if (std::isfinite(d)) {
      double back = 0;
      auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), back);
      check(ec == std::errc() && end == n.data() + n.size(), "a number's text reads as a number");
      check(back == d && std::signbit(back) == std::signbit(d), "a number reads back to itself");
      check(vellorin::json::parse(n).has_value(), "a number's text is JSON");
    } else {
      check(n == "null", "a number that is not finite is null");
    }
  }
  // And as a string to write: always valid, always JSON.
  vellorin::json::Writer w;
  w.string(text);
  check(vellorin::json::parse(w.text()).has_value(), "a written string is JSON");
  return 0;
}
