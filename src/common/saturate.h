// Saturating narrowing: positions, times and sizes are computed in 64 bits and brought back to
// 32 at the ends of the range instead of wrapping.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kova {

inline int32_t Sat32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace kova
