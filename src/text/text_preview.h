// A page of markup drawn as a message box with given settings draws it fully typed: what
// authors preview and tests compare.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/dibx.h"

namespace kova {

class TFontPixelManager;
class TVellCollection;

struct TextPreviewOptions {
  int32_t width = 0;   // 0: as wide as the widest row
  int32_t height = 0;  // 0: one page as tall as the text
  int32_t size = 16;
  int32_t lineSpace = 0;
  std::string fontName;  // CP932; empty: the box's default face
  int32_t page = 0;
  uint32_t background = 0xFFFFFF;  // 0x00RRGGBB
  // Where IMG pictures come from; none: pictures take no room.
  TVellCollection* pictures = nullptr;
};

struct TextPreview {
  TDIBX picture;
  int32_t pageCount = 0;
};

// Throws Error for a markup error or a page that does not exist.
TextPreview RenderTextPreview(const std::string& markup, const TextPreviewOptions& options,
                              TFontPixelManager& glyphs);

}  // namespace kova
