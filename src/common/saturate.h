// Saturating narrowing: positions, times and sizes are computed in 64 bits and brought back to
// 32 at the ends of the range instead of wrapping.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kova {

inline int32_t Sat32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Nearest integer, halves to even. The caller keeps v within the int64 range.
inline int64_t RoundHalfEven(long double v) {
  const long double f = std::floor(v);
  const long double d = v - f;
  auto r = static_cast<int64_t>(f);
  if (d > 0.5L || (d == 0.5L && (r & 1) != 0)) ++r;
  return r;
}

// Nearest i32, halves to even, saturating at the limits; NaN gives 0.
inline int32_t RoundToInt32(long double v) {
  if (std::isnan(v)) return 0;
  return Sat32(RoundHalfEven(std::clamp<long double>(v, INT32_MIN, INT32_MAX)));
}

}  // namespace kova
