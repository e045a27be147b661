// EUC-JP text (what downloads of Japanese pages often are) as the engine's Shift_JIS, by the
// arithmetic between the two encodings of JIS X 0208; no tables.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kova {

// Bytes below 0x80, 0x80 and 0xFF are copied; 0x8E and a byte A1..DF give that byte (half-width
// katakana); a pair of bytes A1..FE gives the Shift_JIS code of its row and cell. Damage gives
// "?" and never reads past the end: a pair with a byte outside its range, and a three-byte 0x8F
// sequence (JIS X 0212, which Shift_JIS cannot hold), give one "?" each; a lead byte, 0x8E or a
// cut 0x8F sequence at the very end is dropped.
std::string EucJpToSjis(std::span<const uint8_t> euc);

}  // namespace kova
