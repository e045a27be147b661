#include "common/euc_jp.h"

namespace kova {
namespace {

constexpr uint8_t kKanaShift = 0x8E, kSupplement = 0x8F;

bool InPairRange(uint8_t b) {
  return b >= 0xA1 && b <= 0xFE;
}
bool IsHalfWidthKana(uint8_t b) {
  return b >= 0xA1 && b <= 0xDF;
}

// Row and cell of JIS X 0208 (0x21..0x7E each) as the two Shift_JIS bytes.
void AppendSjis(std::string& out, uint8_t row, uint8_t cell) {
  const bool oddRow = (row & 1) != 0;
  const int lead = ((row + 1) >> 1) + (row <= 0x5E ? 0x70 : 0xB0);
  const int trail = oddRow ? cell + (cell >= 0x60 ? 0x20 : 0x1F) : cell + 0x7E;
  out += static_cast<char>(lead);
  out += static_cast<char>(trail);
}

}  // namespace

std::string EucJpToSjis(std::span<const uint8_t> euc) {
  std::string out;
  out.reserve(euc.size());
  const size_t n = euc.size();
  for (size_t i = 0; i < n;) {
    const uint8_t b = euc[i];
    if (b < 0x80 || b == 0x80 || b == 0xFF) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // Decision: a lead byte (0x8E included) with nothing after it is dropped: the text was cut
    // there, and half a character is no character.
    if (b == kSupplement) {
      if (n - i < 3) break;
      out += '?';
      i += 3;
      continue;
    }
    if (n - i < 2) break;
    const uint8_t next = euc[i + 1];
    i += 2;
    // Hardened: pairs outside the encoding's ranges give "?" instead of bytes that would make
    // a broken Shift_JIS sequence of whatever follows.
    if (b == kKanaShift) {
      out += IsHalfWidthKana(next) ? static_cast<char>(next) : '?';
    } else if (InPairRange(b) && InPairRange(next)) {
      AppendSjis(out, b & 0x7F, next & 0x7F);
    } else {
      out += '?';
    }
  }
  return out;
}

}  // namespace kova
