// The glyph rasteriser: characters of a face, size and style become 8-bit coverage bitmaps with
// their placement metrics, the most recently used 256 kept. Compose draws a glyph with its
// outline, shadow and bars into a document's colour and mask atlases.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/geometry.h"
#include "text/code_table.h"
#include "text/font_faces.h"

namespace kova {

class TCustomDIBX;

// Style flags of a glyph (the document's decoration flags).
enum GlyphStyle : uint8_t {
  kStyleBold = 1,
  kStyleItalic = 2,
  kStyleUnderline = 4,
  kStyleStrike = 8,
};

// Quality modes: how many coverage levels glyphs keep.
enum GlyphQuality : int32_t {
  kQualityMono = 0,
  kQuality5 = 1,
  kQuality17 = 2,
  kQuality65 = 3,  // the default
};

struct GlyphKey {
  uint16_t code = 0;     // single byte, or lead × 256 + trail
  std::string fontName;  // CP932, as the title wrote it
  int32_t height = 0;    // pixels: the em size
  uint8_t flags = 0;     // GlyphStyle bits
  int32_t quality = kQuality65;
  bool operator==(const GlyphKey&) const = default;
};

// ABC widths of a character in pixels: A the left side bearing, B the black box width, C the
// rest of the advance (A + B + C = advance).
struct AbcWidths {
  int32_t a = 0, b = 0, c = 0;
  bool operator==(const AbcWidths&) const = default;
};

// A rendered glyph. Plain data so callers and tests can build one by hand.
struct TFontPixel {
  GlyphKey key;
  int32_t width = 0, height = 0;  // black box
  std::vector<uint8_t> coverage;  // width × height bytes, rows top-down, 0 empty .. 255 full
  int32_t xOffset = 0;            // origin x, at least 0
  int32_t yOffset = 0;            // ascent − origin y, at least 0
  int32_t extraAdvance = 0;       // advance − width − xOffset when positive; empty: the advance
  int32_t underlineThickness = 0;  // when kStyleUnderline
  int32_t strikePosition = 0;      // from the cell top, when kStyleStrike
  int32_t strikeThickness = 0;
  AbcWidths abc;  // for centring inside a cell

  bool Empty() const { return width <= 0 || height <= 0 || coverage.empty(); }
  uint8_t At(int32_t x, int32_t y) const { return coverage[static_cast<size_t>(y) * width + x]; }
};

// Font-wide metrics of a face at a size and style, in pixels.
struct FontMetrics {
  int32_t ascent = 0;
  int32_t descent = 0;
  int32_t textHeight = 0;  // ascent + descent
  int32_t emHeight = 0;
  // Always 0: synthesised bold widens the advance itself, and italic leans into the next
  // cell the way the face's own italic would, so no width is added per character.
  int32_t overhang = 0;
  int32_t averageWidth = 0;
  int32_t maxWidth = 0;
  int32_t weight = 400;
  int32_t underlinePosition = 0;  // below the baseline
  int32_t underlineThickness = 1;
  int32_t strikePosition = 0;  // above the baseline
  int32_t strikeThickness = 1;
  int32_t unitsPerEm = 0;
};

// The coverage byte of each level of a quality mode (mode 0: levels 0 and 1 → 0, 255).
std::span<const uint8_t> CoverageLevels(int32_t quality);

class TFontPixelManager {
 public:
  static constexpr size_t kCapacity = 256;

  TFontPixelManager();
  ~TFontPixelManager();
  TFontPixelManager(const TFontPixelManager&) = delete;
  TFontPixelManager& operator=(const TFontPixelManager&) = delete;

  // The glyph of a character in the current quality mode, from the cache or rendered. The
  // handle stays valid after the glyph leaves the cache. Throws Error
  // ("Error:GetOutlineTextMetrics") when no face can be opened.
  std::shared_ptr<const TFontPixel> GetGlyph(uint16_t code, const std::string& fontName,
                                             uint8_t flags, int32_t height);
  // The ascent of the font of the last GetGlyph or Metrics call (0 before any).
  int32_t Ascent() const { return current_.ascent; }
  void SetQualityMode(int32_t mode);
  int32_t QualityMode() const { return quality_; }

  FontMetrics Metrics(const std::string& fontName, uint8_t flags, int32_t height);
  AbcWidths Abc(uint16_t code, const std::string& fontName, uint8_t flags, int32_t height);

  size_t CachedCount() const { return mru_.size(); }
  // The cached keys, most recent first.
  std::vector<GlyphKey> CachedKeys() const;
  void ClearCache();
  FontFaces& Faces() { return faces_; }

 private:
  struct Selected;
  using Entry = std::shared_ptr<const TFontPixel>;
  using MruList = std::list<Entry>;

  Selected& Select(const std::string& fontName, uint8_t flags, int32_t height);
  TFontPixel Render(const GlyphKey& key);
  void Insert(Entry glyph);

  FontFaces faces_;
  CodeTable codes_;
  int32_t quality_ = kQuality65;
  std::unique_ptr<Selected> selected_;
  FontMetrics current_;
  MruList mru_;  // front: most recent
  std::array<std::vector<MruList::iterator>, 256> buckets_;
};

// Glyph-to-atlas drawing. Colours are native pixel values of the colour atlas; b is the border
// width, d the shadow offset. differsNext/differsPrev: the neighbour has another border width,
// shadow offset, border colour or shadow colour (bars then end at this side of the cell).
// Returns the rectangle touched, inside both atlases.
Rect Compose(const TFontPixel& glyph, TCustomDIBX& colour, TCustomDIBX& mask, bool clearFirst,
             uint32_t shadowNative, uint32_t borderNative, uint32_t textNative, bool differsNext,
             bool differsPrev, int32_t shadowOffset, int32_t borderWidth, const Rect& cell);

// Shift right of a glyph inside a cell of the given width so that narrow glyphs sit where the
// font would place them in a square cell; 0 when the glyph fills the cell.
int32_t CentringShift(const TFontPixel& glyph, int32_t cellWidth);

// The nearest integer to num / den, halves to the even neighbour as the original's rounding
// does (den != 0).
int32_t RoundNearest(int64_t num, int64_t den);

// Ruby: the size of ruby characters over text of size s, and the x of the k-th (from 1) of n
// ruby characters over a group of width w whose left edge is at left.
int32_t RubySize(int32_t textSize);
int32_t RubyX(int32_t k, int32_t n, int32_t groupWidth, int32_t groupLeft, int32_t rubySize,
              bool doubleByte);

}  // namespace kova
