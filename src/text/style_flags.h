// Style flags of text: in styles of documents, glyph keys and label fonts alike.
#pragma once

#include <cstdint>

namespace kova {

enum GlyphStyle : uint8_t {
  kStyleBold = 1,
  kStyleItalic = 2,
  kStyleUnderline = 4,
  kStyleStrike = 8,
};

}  // namespace kova
