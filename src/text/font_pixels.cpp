/*
 * Turns characters into coverage bitmaps and placement metrics through FreeType, keeping the 256
 * most recent in a cache. On a cache miss, GetGlyph calls Render, which selects the face, loads
 * and restyles the outline, renders it and maps its grey levels through the quality mode's table.
 * Select keeps the last name, flags and height in one Selected record, so calls with the same font
 * skip the face lookup and the metrics read; it also updates the ascent that Ascent() reports.
 * Cache entries live in an MRU list, and each of the 256 buckets holds iterators into that list.
 */
#include "text/font_pixels.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>

#include "common/error.h"

namespace kova {

namespace {

constexpr std::array<uint8_t, 2> kLevelsMono = {0, 255};
constexpr std::array<uint8_t, 5> kLevels5 = {0, 79, 127, 207, 255};
constexpr std::array<uint8_t, 17> kLevels17 = {0,   43,  55,  67,  79,  91,  103, 115, 159,
                                               171, 183, 195, 207, 219, 231, 243, 255};
constexpr std::array<uint8_t, 65> kLevels65 = {
    0,   18,  21,  24,  27,  30,  33,  36,  55,  58,  61,  64,  67,  70,  73,  76,  79,
    82,  85,  88,  91,  94,  97,  100, 119, 122, 125, 128, 131, 134, 137, 140, 143, 146,
    149, 152, 155, 158, 161, 164, 183, 186, 189, 192, 195, 198, 201, 204, 207, 210, 213,
    216, 219, 222, 225, 228, 231, 234, 237, 240, 243, 246, 249, 252, 255};

// Hardened: heights outside 1..1024 pixels are clamped, so a stray size cannot ask for
// glyph bitmaps of gigabytes.
constexpr int32_t kMaxHeight = 1024;
// Italic is synthesised by shearing the outline by this slant (16.16).
constexpr FT_Fixed kItalicSlant = 0x3333;  // 0.2

}  // namespace

// The nearest integer to num / den; halves go to the even neighbour (den != 0).
int32_t RoundNearest(int64_t num, int64_t den) {
  // With den made positive, the remainder fix below only has to handle one sign; 7 / -2 becomes -7
  // / 2.
  if (den < 0) {
    num = -num;
    den = -den;
  }
  int64_t q = num / den;
  // Division truncates toward zero, so a negative remainder moves q down one to the floor: -7 / 2
  // gives q -3, r -1, then q -4, r 1.
  int64_t r = num % den;
  if (r < 0) {
    q -= 1;
    r += den;
  }
  // Rounds up past the half, and at exactly half only when q is odd: 5 / 2 stays 2, 7 / 2 becomes
  // 4, and -7 / 2 stays -4.
  if (2 * r > den || (2 * r == den && (q & 1) != 0)) q += 1;
  return static_cast<int32_t>(q);
}

// Any other value, including out-of-range ones, gets the two-level monochrome table.
std::span<const uint8_t> CoverageLevels(int32_t quality) {
  switch (quality) {
    case kQuality5:
      return kLevels5;
    case kQuality17:
      return kLevels17;
    case kQuality65:
      return kLevels65;
    default:
      return kLevelsMono;
  }
}

// The one selection shared by Metrics, Abc and Render; face stays null until the first Select, so
// the first call never takes the reuse path.
struct TFontPixelManager::Selected {
  std::string name;
  uint8_t flags = 0;
  int32_t height = 0;
  FT_Face face = nullptr;
  FontMetrics metrics;
};

namespace {

int32_t Scale(int64_t units, int32_t height, int32_t unitsPerEm) {
  // A face reporting no units per em gives 0 instead of dividing by zero; 1802 units at height 16
  // with 2048 per em is 28832 / 2048 = 14.08, so 14.
  return unitsPerEm > 0 ? RoundNearest(units * height, unitsPerEm) : 0;
}

FontMetrics ReadMetrics(FT_Face face, int32_t height, uint8_t flags) {
  FontMetrics m;
  const int32_t upem = face->units_per_EM;
  m.unitsPerEm = upem;
  m.emHeight = height;
  m.weight = (flags & kStyleBold) ? 700 : 400;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // An OS/2 table with version 0xFFFF counts as absent, and each OS/2 field that is zero falls
  // back to the FreeType face value.
  const bool hasOs2 = os2 && os2->version != 0xFFFF;
  m.ascent = hasOs2 && os2->usWinAscent ? Scale(os2->usWinAscent, height, upem)
                                        : Scale(face->ascender, height, upem);
  // FreeType's descender is negative below the baseline, so it is negated into a positive descent.
  m.descent = hasOs2 && os2->usWinDescent ? Scale(os2->usWinDescent, height, upem)
                                          : Scale(-face->descender, height, upem);
  m.textHeight = m.ascent + m.descent;
  m.averageWidth = hasOs2 && os2->xAvgCharWidth ? Scale(os2->xAvgCharWidth, height, upem)
                                                : RoundNearest(height, 2);
  m.maxWidth = Scale(face->max_advance_width, height, upem);
  // Negated, so that a position below the baseline comes out positive, as underlinePosition
  // expects.
  m.underlinePosition = Scale(-face->underline_position, height, upem);
  m.underlineThickness = std::max(1, Scale(face->underline_thickness, height, upem));
  if (hasOs2 && os2->yStrikeoutSize > 0) {
    m.strikeThickness = std::max(1, Scale(os2->yStrikeoutSize, height, upem));
    m.strikePosition = Scale(os2->yStrikeoutPosition, height, upem);
  } else {
    m.strikeThickness = m.underlineThickness;
    m.strikePosition = RoundNearest(int64_t{m.ascent} * 2, 7);  // about the x-height's middle
  }
  return m;
}

// The glyph's outline loaded and restyled; false when the face has no usable glyph.
bool LoadOutline(FT_Face face, char32_t unicode, uint8_t flags, int32_t height, bool mono) {
  const FT_UInt index = unicode ? FT_Get_Char_Index(face, unicode) : 0;
  const FT_Int32 load = FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
  if (FT_Load_Glyph(face, index, load) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  if (flags & kStyleBold) {
    // Strength is height / 24 pixels in 26.6 units, at least 1/64 px: height 24 gives 64, which is
    // one pixel.
    const FT_Pos strength = std::max<FT_Pos>(1, FT_Pos{height} * 64 / 24);
    FT_Outline_Embolden(&slot->outline, strength);
    slot->advance.x += strength;  // the face widens as its own bold would
  }
  if (flags & kStyleItalic) {
    // Fields are xx, xy, yx, yy: x gains 0.2 times y, so points above the baseline lean right.
    FT_Matrix shear{0x10000, kItalicSlant, 0, 0x10000};
    FT_Outline_Transform(&slot->outline, &shear);
  }
  return true;
}

int32_t AdvanceOf(FT_GlyphSlot slot) {
  // Rounds 26.6 to whole pixels with halves going up: 416 (6.5 px) becomes 7.
  return static_cast<int32_t>((slot->advance.x + 32) >> 6);
}

AbcWidths AbcOfOutline(FT_GlyphSlot slot) {
  const int32_t advance = AdvanceOf(slot);
  // An empty outline, such as a space, is all advance.
  if (slot->outline.n_points == 0) return {0, 0, advance};
  FT_BBox box;
  FT_Outline_Get_CBox(&slot->outline, &box);
  // The left edge is floored and the right edge ceiled, so partly inked pixels count: a box of
  // 70..650 becomes 1..11, and with advance 12 the result is {1, 10, 1}.
  const int32_t left = static_cast<int32_t>(box.xMin >> 6);  // floor
  const int32_t right = static_cast<int32_t>((box.xMax + 63) >> 6);
  return {left, right - left, advance - right};
}

// The rendered bitmap as coverage through the quality mode's level table.
void TakeBitmap(const FT_Bitmap& bm, int32_t quality, TFontPixel& g) {
  g.width = static_cast<int32_t>(bm.width);
  g.height = static_cast<int32_t>(bm.rows);
  g.coverage.assign(static_cast<size_t>(g.width) * g.height, 0);
  const std::span<const uint8_t> table = CoverageLevels(quality);
  const int32_t levels = static_cast<int32_t>(table.size());
  for (int32_t y = 0; y < g.height; ++y) {
    const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    uint8_t* out = g.coverage.data() + static_cast<size_t>(y) * g.width;
    for (int32_t x = 0; x < g.width; ++x) {
      if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
        // Monochrome rows pack eight pixels per byte, most significant bit first.
        out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      } else {
        // Maps grey 0..255 to the nearest level index: with 5 levels, 128 gives (512 + 127) / 255
        // = 2.
        const int32_t level = (row[x] * (levels - 1) + 127) / 255;
        out[x] = table[level];
      }
    }
  }
}

}  // namespace

TFontPixelManager::TFontPixelManager() : selected_(std::make_unique<Selected>()) {}
TFontPixelManager::~TFontPixelManager() = default;

void TFontPixelManager::SetQualityMode(int32_t mode) {
  // Values out of range clamp to the nearest end; quality is part of the cache key, so already
  // cached glyphs of other modes are not returned.
  quality_ = std::clamp<int32_t>(mode, kQualityMono, kQuality65);
}

TFontPixelManager::Selected& TFontPixelManager::Select(const std::string& fontName, uint8_t flags,
                                                       int32_t height) {
  // Clamped before the comparison, so an out-of-range height matches the selection it clamped to.
  height = std::clamp(height, 1, kMaxHeight);
  Selected& s = *selected_;
  // A repeat of the last selection reuses its face, metrics and the pixel size already set on the
  // face.
  if (s.face && s.name == fontName && s.flags == flags && s.height == height) return s;
  FT_Face face = faces_.Face(fontName);
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(height)) != 0)
    throw Error("Error:GetOutlineTextMetrics");
  s.name = fontName;
  s.flags = flags;
  s.height = height;
  s.face = face;
  s.metrics = ReadMetrics(face, height, flags);
  current_ = s.metrics;
  return s;
}

FontMetrics TFontPixelManager::Metrics(const std::string& fontName, uint8_t flags, int32_t height) {
  return Select(fontName, flags, height).metrics;
}

AbcWidths TFontPixelManager::Abc(uint16_t code, const std::string& fontName, uint8_t flags,
                                 int32_t height) {
  Selected& s = Select(fontName, flags, height);
  // Hinting follows the manager's quality mode; a glyph that cannot be loaded gets all-zero
  // widths.
  if (!LoadOutline(s.face, codes_.ToUnicode(code), flags, s.height, quality_ == kQualityMono))
    return {0, 0, 0};
  return AbcOfOutline(s.face->glyph);
}

TFontPixel TFontPixelManager::Render(const GlyphKey& key) {
  Selected& s = Select(key.fontName, key.flags, key.height);
  TFontPixel g;
  g.key = key;
  const FontMetrics& m = s.metrics;
  if (key.flags & kStyleUnderline) g.underlineThickness = m.underlineThickness;
  if (key.flags & kStyleStrike) {
    // Turns the above-baseline strike position into an offset from the cell top: ascent 14 and
    // position 4 give 10.
    g.strikePosition = m.ascent - m.strikePosition;
    g.strikeThickness = m.strikeThickness;
  }
  const char32_t unicode = codes_.ToUnicode(key.code);
  bool mono = key.quality == kQualityMono;
  bool rendered =
      LoadOutline(s.face, unicode, key.flags, s.height, mono) &&
      FT_Render_Glyph(s.face->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0;
  if (!rendered && !mono) {
    // Hardened: a glyph the engine cannot render in grey is rendered in monochrome alone; the
    // manager keeps its quality mode for every other glyph.
    mono = true;
    rendered = LoadOutline(s.face, unicode, key.flags, s.height, true) &&
               FT_Render_Glyph(s.face->glyph, FT_RENDER_MODE_MONO) == 0;
  }
  if (!rendered) {
    // Drawn as nothing, but it still takes room: half a cell for single bytes, a cell for
    // double bytes.
    g.extraAdvance = key.code > 0xFF ? s.height : s.height / 2;
    g.abc = {0, 0, g.extraAdvance};
    return g;
  }
  const FT_GlyphSlot slot = s.face->glyph;
  g.abc = AbcOfOutline(slot);
  const int32_t advance = AdvanceOf(slot);
  // A glyph that renders no pixels keeps its whole advance as extraAdvance.
  if (slot->bitmap.width == 0 || slot->bitmap.rows == 0 || !slot->bitmap.buffer) {
    g.extraAdvance = advance;
    g.abc = {0, 0, advance};
    return g;
  }
  TakeBitmap(slot->bitmap, mono ? kQualityMono : key.quality, g);
  // B becomes the bitmap width, which can differ from the outline box, and C absorbs the
  // difference so that A + B + C stays the advance.
  g.abc.b = g.width;
  g.abc.c = advance - g.abc.a - g.abc.b;
  // Offsets clamp at 0, so ink left of the origin or above the ascent starts at the cell edge
  // instead.
  g.xOffset = std::max(0, slot->bitmap_left);
  g.yOffset = std::max(0, m.ascent - slot->bitmap_top);
  g.extraAdvance = std::max(0, advance - g.width - g.xOffset);
  return g;
}

std::shared_ptr<const TFontPixel> TFontPixelManager::GetGlyph(uint16_t code,
                                                              const std::string& fontName,
                                                              uint8_t flags, int32_t height) {
  const GlyphKey key{code, fontName, height, flags, quality_};
  // Keys with the same low byte share a bucket, and the full key is compared inside it.
  auto& bucket = buckets_[code & 0xFF];
  for (MruList::iterator it : bucket) {
    if ((*it)->key != key) continue;
    // splice relinks the node without invalidating the iterators the buckets hold.
    mru_.splice(mru_.begin(), mru_, it);
    // Select runs on a hit too, so Ascent() reflects this font just as it would after a render.
    Select(fontName, flags, height);
    return *it;
  }
  // If Render throws, nothing is inserted and the cache is unchanged.
  Entry glyph = std::make_shared<const TFontPixel>(Render(key));
  Insert(glyph);
  return glyph;
}

void TFontPixelManager::Insert(Entry glyph) {
  const uint16_t code = glyph->key.code;
  mru_.push_front(std::move(glyph));
  buckets_[code & 0xFF].push_back(mru_.begin());
  // Past capacity, the least recent entry leaves both the list and its bucket; handles that
  // callers hold keep the glyph alive.
  if (mru_.size() <= kCapacity) return;
  const MruList::iterator last = std::prev(mru_.end());
  auto& bucket = buckets_[(*last)->key.code & 0xFF];
  bucket.erase(std::find(bucket.begin(), bucket.end(), last));
  mru_.erase(last);
}

std::vector<GlyphKey> TFontPixelManager::CachedKeys() const {
  std::vector<GlyphKey> keys;
  keys.reserve(mru_.size());
  for (const Entry& e : mru_)
    keys.push_back(e->key);
  return keys;
}

void TFontPixelManager::ClearCache() {
  // Buckets are cleared along with the list because they hold iterators into it.
  mru_.clear();
  for (auto& b : buckets_)
    b.clear();
}

}  // namespace kova
