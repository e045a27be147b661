/*
 * Measures a line by summing each glyph's advance, composes all the glyphs into a 32-bit colour
 * surface and an 8-bit mask, and returns the mask as coverage values.
 */
#include "text/coverage_text.h"

#include <memory>

#include "gfx/dibx.h"
#include "text/font_pixels.h"
#include "text/text_lines.h"

namespace kova {

CoverageImage RenderCoverageLine(TFontPixelManager& glyphs, std::string_view text,
                                 const std::string& fontName, int32_t height) {
  CoverageImage out;
  if (height <= 0) return out;
  std::vector<std::shared_ptr<const TFontPixel>> line;
  int32_t width = 0;
  for (uint16_t code : CharCodes(text)) {
    line.push_back(glyphs.GetGlyph(code, fontName, 0, height));
    // A glyph's advance is its width plus its x offset plus its extra advance.
    width += line.back()->width + line.back()->xOffset + line.back()->extraAdvance;
  }
  // Empty text or a non-positive total width gives an empty image.
  if (width <= 0) return out;
  TDIBX colour(width, height, 32);
  TDIBX mask(width, height, 8);
  mask.Fill(0);
  int32_t x = 0;
  for (const auto& g : line) {
    const int32_t advance = g->width + g->xOffset + g->extraAdvance;
    // Each glyph is clipped to its own advance cell, starting at x.
    Compose(*g, colour, mask, true, 0, 0, 0, true, true, 0, 0, {x, 0, x + advance, height});
    x += advance;
  }
  out.width = width;
  out.height = height;
  out.coverage.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t px = 0; px < width; ++px)
      out.coverage[static_cast<size_t>(y) * width + px] = static_cast<uint8_t>(mask.GetPixel(px, y));
  return out;
}

}  // namespace kova
