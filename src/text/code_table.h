// Character codes of title text to Unicode for the font engine. Title text keeps its
// double-byte codes (lead byte × 256 + trail byte; single bytes below 256); glyph lookup is the
// one place they become Unicode.
#pragma once

#include <cstdint>
#include <vector>

namespace kova {

class CodeTable {
 public:
  // Builds all 65,536 entries once through iconv.
  CodeTable();
  // The Unicode scalar of a code; 0 for codes that are not characters.
  char32_t ToUnicode(uint16_t code) const { return table_[code]; }

 private:
  std::vector<char32_t> table_;
};

}  // namespace kova
