#pragma once
// Turning numbers from the pages into integers without undefined behaviour: values beyond
// the target's range become its nearest bound, and a float that is not a number becomes 0.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <utility>

namespace vellorin {

template <std::integral To>
constexpr To saturate(double v) {
  if (std::isnan(v)) return 0;
  // Compare in double: the bounds of 32-bit types are exact there; for 64-bit types the
  // upper bound rounds up to a power of two, which is itself out of range, hence >=.
  constexpr double lo = static_cast<double>(std::numeric_limits<To>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<To>::max());
  if (v <= lo) return std::numeric_limits<To>::min();
  if (v >= hi) return std::numeric_limits<To>::max();
  return static_cast<To>(v);  // truncates toward zero
}

template <std::integral To, std::integral From>
constexpr To saturate(From v) {
  if (std::cmp_less(v, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
  if (std::cmp_greater(v, std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
  return static_cast<To>(v);
}

}  // namespace vellorin
