#include "text/code_table.h"

#include <gtest/gtest.h>

namespace kova {
namespace {

TEST(CodeTable, MapsSingleAndDoubleByteCodes) {
  CodeTable t;
  struct Case {
    uint16_t code;
    char32_t want;
  } cases[] = {
      {0x41, U'A'},        {0x5C, U'\u00A5'},  // backslash position draws as yen
      {0xB1, U'\uFF71'},   // half-width katakana
      {0x82A0, U'\u3042'},  // hiragana a
      {0x8140, U'\u3000'},  // ideographic space
      {0x8142, U'\u3002'},  // ideographic full stop
      {0x82, 0},           // a lone lead byte is no character
      {0x4142, 0},         // two single bytes are not one code
  };
  for (const Case& c : cases) EXPECT_EQ(t.ToUnicode(c.code), c.want) << std::hex << c.code;
}

}  // namespace
}  // namespace kova
