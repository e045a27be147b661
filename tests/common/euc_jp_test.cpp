/*
 * Checks EucJpToSjis byte for byte over a table of cases. Two-byte row/cell pairs map to
 * Shift_JIS, the 0x8E kana shift yields one byte, and ASCII, 0x80 and 0xFF pass through. A
 * sequence cut off at the end of the input is dropped, and one that cannot be mapped becomes "?".
 * Decoding then resumes at the following byte.
 */
#include "common/euc_jp.h"

#include <gtest/gtest.h>

namespace kova {
namespace {

// The view's bytes are reinterpreted as uint8_t, so high bytes and the embedded zero of the 5-byte
// case reach the converter intact.
std::string Convert(std::string_view euc) {
  return EucJpToSjis(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(euc.data()), euc.size()));
}

TEST(EucJp, ConvertsRowsAndCellsKanaAndLeavesSingleBytes) {
  const struct {
    const char* name;
    std::string_view euc, sjis;
  } cases[] = {
      {"hiragana, kana, kanji", "\xA4\xA2\r\n\x8E\xB1\r\n\xC9\xBD", "\x82\xA0\r\n\xB1\r\n\x95\x5C"},
      {"kanji of an even row", "\xB4\xC1", "\x8A\xBF"},
      {"katakana", "\xA5\xA2", "\x83\x41"},
      {"odd row, cell from 0x60", "\xA1\xE0", "\x81\x80"},
      {"row above 0x5E", "\xE0\xA1", "\xE0\x9F"},
      {"ASCII, 0x80 and 0xFF", std::string_view("a\x80\xFFz\0", 5),
       std::string_view("a\x80\xFFz\0", 5)},
      // Damage: never past the end, "?" for what has no Shift_JIS form.
      {"lead byte at the end", "a\xA4", "a"},
      {"kana shift at the end", "a\x8E", "a"},
      {"kana shift with no kana", "\x8E\x41z", "?z"},
      {"JIS X 0212", "\x8F\xB0\xA1z", "?z"},
      {"cut JIS X 0212", "\x8F\xB0", ""},
      {"second byte out of range", "\xA4\x41z", "?z"},
      {"first byte out of range", "\x85\xA1z", "?z"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Convert(c.euc), c.sjis) << c.name;
}

}  // namespace
}  // namespace kova
