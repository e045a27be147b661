/*
 * Tests the glyph manager, which renders a CP932 code in a face, style and pixel height into a
 * coverage bitmap and caches it under a key made of all of these plus the quality mode. Coverage
 * bytes may only take values from the current mode's level table, and the cache holds 256 glyphs,
 * dropping the least recently used. One manager is shared by the whole suite, and each test's
 * SetUp puts it back in the 65-level mode with an empty cache, so a test never sees glyphs or a
 * mode left by another. Further tests cover face-name aliasing and fallback in FontFaces, advances
 * and ABC widths, style and bar metrics, font metrics and the centring of narrow glyphs in square
 * cells.
 */
#include "text/font_pixels.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace kova {
namespace {

// Face names are passed as raw CP932 bytes. The alias test below resolves kPGothic, kMincho and
// kPMincho to IPAPGothic, IPAMincho and IPAPMincho.
const std::string kGothic = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック
const std::string kPGothic = "\x82\x6c\x82\x72 \x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";
const std::string kMincho = "\x82\x6c\x82\x72 \x96\xbe\x92\xa9";
const std::string kPMincho = "\x82\x6c\x82\x72 \x82\x6f\x96\xbe\x92\xa9";
// A double-byte code, so in the monospaced face it takes a full cell rather than half of one.
constexpr uint16_t kHiraganaA = 0x82A0;  // あ

// One manager for the suite: starting FreeType, fontconfig and the code table is not free.
class FontPixels : public ::testing::Test {
 protected:
  // The manager is created once per suite through a raw pointer owned by the fixture and deleted
  // in TearDownTestSuite.
  static void SetUpTestSuite() { manager_ = new TFontPixelManager(); }
  static void TearDownTestSuite() {
    delete manager_;
    manager_ = nullptr;
  }
  // Both steps are needed because the mode is part of the glyph key and because CachedCount and
  // CachedKeys checks count from an empty cache.
  void SetUp() override {
    manager_->SetQualityMode(kQuality65);
    manager_->ClearCache();
  }
  TFontPixelManager& M() { return *manager_; }

 private:
  static TFontPixelManager* manager_;
};
TFontPixelManager* FontPixels::manager_ = nullptr;

// For each mode, every coverage byte of three real glyphs must appear in CoverageLevels(mode),
// full ink 255 must appear, and values strictly between 0 and 255 must appear exactly when the
// mode is not 0.
TEST_F(FontPixels, CoverageValuesComeOnlyFromTheModesLevelTable) {
  for (int32_t mode : {0, 1, 2, 3}) {
    M().SetQualityMode(mode);
    const std::span<const uint8_t> levels = CoverageLevels(mode);
    const std::set<uint8_t> allowed(levels.begin(), levels.end());
    std::set<uint8_t> seen;
    for (uint16_t code : {kHiraganaA, uint16_t{'A'}, uint16_t{0x88A4}}) {
      const auto g = M().GetGlyph(code, kGothic, 0, 24);
      ASSERT_FALSE(g->Empty()) << code;
      // The key records the mode that was in force when the glyph was rendered.
      EXPECT_EQ(g->key.quality, mode);
      seen.insert(g->coverage.begin(), g->coverage.end());
    }
    for (uint8_t v : seen)
      EXPECT_TRUE(allowed.count(v)) << "mode " << mode << " value " << +v;
    EXPECT_TRUE(seen.count(255)) << mode;
    // Grey modes keep intermediate levels on real outlines; monochrome has none.
    const bool hasGrey =
        std::any_of(seen.begin(), seen.end(), [](uint8_t v) { return v && v != 255; });
    EXPECT_EQ(hasGrey, mode != 0) << mode;
  }
}

// The tables have 2, 5, 17 and 65 entries, and a few entries are pinned so that any change to
// their values fails here.
TEST_F(FontPixels, LevelTablesHaveTheModesSizes) {
  EXPECT_EQ(CoverageLevels(0).size(), 2u);
  EXPECT_EQ(CoverageLevels(1).size(), 5u);
  EXPECT_EQ(CoverageLevels(2).size(), 17u);
  EXPECT_EQ(CoverageLevels(3).size(), 65u);
  EXPECT_EQ(CoverageLevels(1)[1], 79);
  EXPECT_EQ(CoverageLevels(2)[8], 159);
  EXPECT_EQ(CoverageLevels(3)[8], 55);
  EXPECT_EQ(CoverageLevels(3)[64], 255);
}

// The same code, face, style and height under two modes gives two separate cache entries. An
// out-of-range mode such as 9 is clamped to kQuality65 rather than stored as given.
TEST_F(FontPixels, QualityModeIsPartOfTheKey) {
  const auto grey = M().GetGlyph(kHiraganaA, kGothic, 0, 24);
  M().SetQualityMode(kQualityMono);
  const auto mono = M().GetGlyph(kHiraganaA, kGothic, 0, 24);
  EXPECT_NE(grey.get(), mono.get());
  EXPECT_EQ(M().CachedCount(), 2u);
  M().SetQualityMode(9);  // out of range clamps
  EXPECT_EQ(M().QualityMode(), kQuality65);
}

TEST_F(FontPixels, CacheEvictsTheLeastRecentAndAFetchRefreshes) {
  // Codes 0x8140 to 0x823F fill the 256 slots exactly. Hitting code(0) moves it to the front, so
  // code(1) becomes the oldest entry and the 257th glyph evicts it.
  auto code = [](int i) { return static_cast<uint16_t>(0x8140 + i); };
  std::vector<std::shared_ptr<const TFontPixel>> handles;
  for (int i = 0; i < 256; ++i)
    handles.push_back(M().GetGlyph(code(i), kGothic, 0, 16));
  ASSERT_EQ(M().CachedCount(), 256u);
  // A hit hands out the cached glyph and makes it the most recent.
  EXPECT_EQ(M().GetGlyph(code(0), kGothic, 0, 16).get(), handles[0].get());
  EXPECT_EQ(M().CachedKeys().front().code, code(0));
  EXPECT_EQ(M().CachedKeys().back().code, code(1));

  // The copy keeps code(1)'s glyph alive through its shared_ptr after the cache drops it. Clearing
  // the other handles leaves the cache's own references as the only ones.
  const auto evictedHandle = handles[1];
  handles.clear();
  M().GetGlyph(code(256), kGothic, 0, 16);  // the 257th
  ASSERT_EQ(M().CachedCount(), 256u);
  const std::vector<GlyphKey> keys = M().CachedKeys();
  auto cached = [&](uint16_t c) {
    return std::any_of(keys.begin(), keys.end(), [c](const GlyphKey& k) { return k.code == c; });
  };
  EXPECT_FALSE(cached(code(1)));
  EXPECT_TRUE(cached(code(0)));
  EXPECT_TRUE(cached(code(2)));
  // CachedKeys runs from newest to oldest, so after the eviction code(256) is first and code(2) is
  // last.
  EXPECT_EQ(keys.front().code, code(256));
  EXPECT_EQ(keys.back().code, code(2));
  // The evicted glyph stays readable through its handle.
  EXPECT_EQ(evictedHandle->key.code, code(1));
  EXPECT_EQ(evictedHandle->coverage.size(),
            static_cast<size_t>(evictedHandle->width) * evictedHandle->height);
  // Fetched again it is rendered anew, as a different object.
  EXPECT_NE(M().GetGlyph(code(1), kGothic, 0, 16).get(), evictedHandle.get());
}

// Changing any one part of the key (face, style, height or code) yields a different object, and
// repeating the exact request returns the cached one.
TEST_F(FontPixels, KeyPartsAllCount) {
  const auto base = M().GetGlyph(kHiraganaA, kGothic, 0, 24);
  EXPECT_NE(M().GetGlyph(kHiraganaA, kMincho, 0, 24).get(), base.get());
  EXPECT_NE(M().GetGlyph(kHiraganaA, kGothic, kStyleBold, 24).get(), base.get());
  EXPECT_NE(M().GetGlyph(kHiraganaA, kGothic, 0, 25).get(), base.get());
  EXPECT_NE(M().GetGlyph(0x81A0, kGothic, 0, 24).get(), base.get());  // same bucket
  EXPECT_EQ(M().GetGlyph(kHiraganaA, kGothic, 0, 24).get(), base.get());
}

// Resolve maps the MS names, given either in CP932 or in ASCII of any case, to IPA families, and
// takes an installed family name unchanged. Unknown and empty names fall back to IPAGothic, and
// every result carries a file path.
TEST(FontFacesTest, AliasesAndFallback) {
  FontFaces faces;
  struct Case {
    std::string name;
    std::string family;
  } cases[] = {
      {kGothic, "IPAGothic"},
      {"MS Gothic", "IPAGothic"},
      {"ms gothic", "IPAGothic"},
      {kPGothic, "IPAPGothic"},
      {"MS PGothic", "IPAPGothic"},
      {kMincho, "IPAMincho"},
      {"MS Mincho", "IPAMincho"},
      {kPMincho, "IPAPMincho"},
      {"MS PMincho", "IPAPMincho"},
      {"IPAPMincho", "IPAPMincho"},  // an installed family is taken as it is
      {"No Such Face 123", "IPAGothic"},
      {"", "IPAGothic"},
  };
  for (const Case& c : cases) {
    const FaceFile f = faces.Resolve(c.name);
    EXPECT_EQ(f.family, c.family) << c.name;
    EXPECT_FALSE(f.path.empty()) << c.name;
  }
  // Face hands out one FT_Face per font file, so two names that resolve to the same file get the
  // same handle.
  EXPECT_EQ(faces.Face(kGothic), faces.Face("MS Gothic"));  // one face per file
  EXPECT_NE(faces.Face(kGothic), faces.Face(kPMincho));
  // AliasFamily returns an empty string for a name that has no alias.
  EXPECT_EQ(AliasFamily("Arial"), "");
}

// At 24 px in the monospaced Gothic, a single-byte code advances 12 and a double-byte code
// advances 24. Both the ABC sum and xOffset + width + extraAdvance must equal that advance.
TEST_F(FontPixels, SingleAndDoubleByteCodes) {
  const auto a = M().GetGlyph('A', kGothic, 0, 24);
  const auto hira = M().GetGlyph(kHiraganaA, kGothic, 0, 24);
  // The monospaced face: half a cell for a single byte, a cell for a double byte.
  EXPECT_EQ(a->abc.a + a->abc.b + a->abc.c, 12);
  EXPECT_EQ(hira->abc.a + hira->abc.b + hira->abc.c, 24);
  EXPECT_EQ(a->xOffset + a->width + a->extraAdvance, 12);
  EXPECT_EQ(hira->xOffset + hira->width + hira->extraAdvance, 24);
  EXPECT_GT(hira->width, a->width);

  // Spaces are empty and advance by their width.
  const auto space = M().GetGlyph(' ', kGothic, 0, 24);
  // 0x8140 behaves like the single-byte space: its bitmap is empty and its whole advance of 24 is
  // carried by extraAdvance.
  const auto wide = M().GetGlyph(0x8140, kGothic, 0, 24);
  EXPECT_TRUE(space->Empty());
  EXPECT_EQ(space->extraAdvance, 12);
  EXPECT_TRUE(wide->Empty());
  EXPECT_EQ(wide->extraAdvance, 24);
}

TEST_F(FontPixels, BackslashPositionDrawsTheYenSign) {
  const auto yen = M().GetGlyph(0x5C, kGothic, 0, 24);
  // The same face drawn directly for U+00A5 and U+005C.
  FT_Face face = M().Faces().Face(kGothic);
  // This renders straight through FreeType at the same pixel size, as a reference for the managed
  // glyph of 0x5C.
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 24), 0);
  auto render = [&](char32_t u) {
    EXPECT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, u), FT_LOAD_NO_BITMAP | FT_LOAD_RENDER),
              0);
    const FT_Bitmap& bm = face->glyph->bitmap;
    return std::make_pair(static_cast<int32_t>(bm.width), static_cast<int32_t>(bm.rows));
  };
  // The managed glyph has the dimensions of U+00A5 and differs from the backslash, which shows
  // that code 0x5C is drawn with the yen sign.
  const auto yenSize = render(U'\u00A5');
  EXPECT_EQ(std::make_pair(yen->width, yen->height), yenSize);
  // The yen sign has no pixel in its bottom-left corner and the backslash has.
  EXPECT_EQ(yen->At(0, yen->height - 1), 0);
  const auto backslash = render(U'\\');
  EXPECT_NE(backslash, yenSize);
}

TEST_F(FontPixels, StylesAndBarMetrics) {
  const auto plain = M().GetGlyph('H', kGothic, 0, 24);
  const auto bold = M().GetGlyph('H', kGothic, kStyleBold, 24);
  const auto italic = M().GetGlyph('H', kGothic, kStyleItalic, 24);
  EXPECT_GT(bold->width, plain->width);
  // Bold widens the bitmap and adds one pixel to the advance (12 becomes 13), whereas italic
  // widens the bitmap but keeps the advance at 12.
  EXPECT_EQ(bold->abc.a + bold->abc.b + bold->abc.c, 13);  // the advance grows with the stroke
  EXPECT_GT(italic->width, plain->width);
  EXPECT_EQ(italic->abc.a + italic->abc.b + italic->abc.c, 12);
  EXPECT_EQ(plain->underlineThickness, 0);
  EXPECT_EQ(plain->strikeThickness, 0);

  // Bar thicknesses are zero unless the underline or strike style is requested, and then each is
  // at least one pixel.
  const auto barred = M().GetGlyph('H', kGothic, kStyleUnderline | kStyleStrike, 24);
  EXPECT_GE(barred->underlineThickness, 1);
  EXPECT_GE(barred->strikeThickness, 1);
  const FontMetrics m = M().Metrics(kGothic, 0, 24);
  // The strike-through sits between the top of the cell and the baseline.
  EXPECT_GT(barred->strikePosition, 0);
  EXPECT_LT(barred->strikePosition, m.ascent);
}

TEST_F(FontPixels, MetricsAndAscent) {
  const FontMetrics m = M().Metrics(kGothic, 0, 24);
  EXPECT_GT(m.ascent, 18);
  EXPECT_GT(m.descent, 0);
  EXPECT_EQ(m.textHeight, m.ascent + m.descent);
  EXPECT_EQ(m.overhang, 0);
  EXPECT_EQ(M().Metrics(kGothic, kStyleBold, 24).weight, 700);
  // Ascent() follows the size of the most recently rendered glyph, here 48 px.
  M().GetGlyph(kHiraganaA, kGothic, 0, 48);
  EXPECT_EQ(M().Ascent(), M().Metrics(kGothic, 0, 48).ascent);
  // Every glyph of the font fits below the cell top.
  const auto g = M().GetGlyph(kHiraganaA, kGothic, 0, 48);
  // The glyph's box must lie within 0..textHeight, measured from the top of the cell.
  EXPECT_GE(g->yOffset, 0);
  EXPECT_LE(g->yOffset + g->height, M().Metrics(kGothic, 0, 48).textHeight);
}

// Abc must give the same widths as the rendered glyph in the proportional face, with the b width
// equal to the bitmap width.
TEST_F(FontPixels, AbcWidthsMatchTheRenderedGlyph) {
  for (uint16_t code : {uint16_t{'A'}, uint16_t{'j'}, kHiraganaA}) {
    const auto g = M().GetGlyph(code, kPGothic, 0, 24);
    EXPECT_EQ(M().Abc(code, kPGothic, 0, 24), g->abc) << code;
    EXPECT_EQ(g->abc.b, g->width);
  }
}

// Heights of 0, negative and 1 still return a glyph, no more than 2 px wide, instead of failing.
TEST_F(FontPixels, OddHeightsAreClampedNotRefused) {
  for (int32_t h : {0, -5, 1}) {
    const auto g = M().GetGlyph(kHiraganaA, kGothic, 0, h);
    EXPECT_LE(g->width, 2) << h;
  }
}

TEST_F(FontPixels, NarrowGlyphIsCentredInASquareCell) {
  const auto a = M().GetGlyph('A', kGothic, 0, 24);
  const int32_t shift = CentringShift(*a, 24);
  EXPECT_GT(shift, 0);
  // Doubling avoids halving an odd width. For 'A', with an advance of 12 in a 24 px cell, the
  // shifted centre must land within 1.5 px of 12.
  const int32_t centre2 = 2 * (a->xOffset + shift) + a->width;  // twice the glyph's centre
  EXPECT_NEAR(centre2, 24, 3);
  // A full-width glyph or a proportional cell leaves it where it is.
  EXPECT_EQ(CentringShift(*M().GetGlyph(kHiraganaA, kGothic, 0, 24), 24), 0);
  // A 12 px cell matches the single-byte advance, so no shift is applied.
  EXPECT_EQ(CentringShift(*a, 12), 0);
}

}  // namespace
}  // namespace kova
