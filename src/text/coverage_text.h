// One line of text as a coverage picture, for captions the player draws outside the scene
// (the window's dock buttons).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

class TFontPixelManager;

struct CoverageImage {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> coverage;  // width × height, row by row, 0 empty .. 255 ink
};

// The line (CP932) in the face and pixel height, proportionally spaced; empty when nothing
// renders.
CoverageImage RenderCoverageLine(TFontPixelManager& glyphs, std::string_view text,
                                 const std::string& fontName, int32_t height);

}  // namespace kova
