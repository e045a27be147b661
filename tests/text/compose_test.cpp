#include <gtest/gtest.h>

#include "gfx/dibx.h"
#include "text/font_pixels.h"

namespace kova {
namespace {

constexpr uint32_t kText = 0x112233;
constexpr uint32_t kBorder = 0xFF0000;
constexpr uint32_t kShadow = 0x0000FF;
constexpr uint32_t kOld = 0x777777;

TFontPixel Glyph(int32_t w, int32_t h, std::vector<uint8_t> cov, uint8_t flags = 0) {
  TFontPixel g;
  g.key.height = 64;  // wide enough that no centring applies in 64-pixel cells
  g.key.flags = flags;
  g.width = w;
  g.height = h;
  g.coverage = std::move(cov);
  g.abc = {0, w, 64 - w};
  g.extraAdvance = 64 - w;
  return g;
}

struct Atlas {
  TDIBX colour{16, 16, 32};
  TDIBX mask{16, 16, 8};
  Atlas() { colour.Fill(kOld); }
  uint32_t C(int32_t x, int32_t y) const { return colour.GetPixel(x, y); }
  uint32_t M(int32_t x, int32_t y) const { return mask.GetPixel(x, y); }
};

Rect Cell(int32_t x, int32_t y, int32_t w = 64, int32_t h = 12) {
  return {x, y, x + w, y + h};
}

TEST(Compose, PlainCopy) {
  const TFontPixel g = Glyph(2, 2, {255, 0, 100, 255});
  Atlas cleared;
  cleared.mask.Fill(9);
  Rect r = Compose(g, cleared.colour, cleared.mask, true, kShadow, kBorder, kText, true, true, 0, 0,
                   Cell(3, 4));
  EXPECT_EQ(r, (Rect{3, 4, 5, 6}));
  // The whole box takes the text colour and the coverage, empty pixels too.
  EXPECT_EQ(cleared.C(4, 4), kText);
  EXPECT_EQ(cleared.M(4, 4), 0u);
  EXPECT_EQ(cleared.M(3, 5), 100u);
  EXPECT_EQ(cleared.M(5, 5), 9u);  // outside the box

  Atlas kept;
  kept.mask.Fill(9);
  Compose(g, kept.colour, kept.mask, false, kShadow, kBorder, kText, true, true, 0, 0, Cell(3, 4));
  EXPECT_EQ(kept.C(4, 4), kOld);  // uncovered pixels are left alone
  EXPECT_EQ(kept.M(4, 4), 9u);
  EXPECT_EQ(kept.C(3, 4), kText);
  EXPECT_EQ(kept.M(3, 5), 100u);
}

TEST(Compose, OffsetsPlaceTheGlyphInItsCell) {
  TFontPixel g = Glyph(1, 1, {255});
  g.xOffset = 2;
  g.yOffset = 3;
  Atlas a;
  EXPECT_EQ(Compose(g, a.colour, a.mask, false, 0, 0, kText, true, true, 0, 0, Cell(1, 1)),
            (Rect{3, 4, 4, 5}));
  EXPECT_EQ(a.M(3, 4), 255u);
}

TEST(Compose, BorderOfOneAroundAFullPixel) {
  const TFontPixel g = Glyph(1, 1, {255});
  Atlas a;
  const Rect r =
      Compose(g, a.colour, a.mask, false, kShadow, kBorder, kText, true, true, 0, 1, Cell(5, 5));
  EXPECT_EQ(r, (Rect{5, 5, 8, 8}));
  for (int32_t y = 5; y < 8; ++y) {
    for (int32_t x = 5; x < 8; ++x) {
      EXPECT_EQ(a.M(x, y), 255u) << x << "," << y;
      EXPECT_EQ(a.C(x, y), (x == 6 && y == 6) ? kText : kBorder) << x << "," << y;
    }
  }
  EXPECT_EQ(a.M(8, 6), 0u);
  EXPECT_EQ(a.M(4, 6), 0u);
}

TEST(Compose, PartialCoverageBlendsTheBorderIn) {
  const TFontPixel g = Glyph(1, 1, {128});
  Atlas a;
  Compose(g, a.colour, a.mask, false, 0, 0xFF, 0xFF, true, true, 0, 1, Cell(5, 5));
  // M' = 0 + 128 × 255 / 255; S = 128 × 255 / M' = 255; (255 × 255 + 0 × old) >> 8 = 254.
  EXPECT_EQ(a.M(5, 5), 128u);
  EXPECT_EQ(a.C(5, 5) & 0xFF, 0xFEu);
  EXPECT_EQ((a.C(5, 5) >> 8) & 0xFF, 0u);  // the border colour's other channels are 0
  // The glyph pixel itself: colour from border to text by 128, mask at least the coverage.
  EXPECT_EQ(a.M(6, 6), 128u);
  // A second pass over the same pixel raises the mask: 128 + 128 × 127 / 255 = 191.
  Compose(g, a.colour, a.mask, false, 0, 0xFF, 0xFF, true, true, 0, 1, Cell(5, 5));
  EXPECT_EQ(a.M(5, 5), 191u);
}

TEST(Compose, ShadowOffsetWithoutAndWithBorder) {
  const TFontPixel g = Glyph(1, 1, {255});
  Atlas plain;
  EXPECT_EQ(Compose(g, plain.colour, plain.mask, false, kShadow, kBorder, kText, true, true, 2, 0,
                    Cell(3, 3)),
            (Rect{3, 3, 6, 6}));
  EXPECT_EQ(plain.C(3, 3), kText);
  EXPECT_EQ(plain.C(5, 5), kShadow);
  EXPECT_EQ(plain.M(5, 5), 255u);
  EXPECT_EQ(plain.M(4, 4), 0u);

  Atlas outlined;
  EXPECT_EQ(Compose(g, outlined.colour, outlined.mask, false, kShadow, kBorder, kText, true, true,
                    2, 1, Cell(3, 3)),
            (Rect{3, 3, 8, 8}));
  // Glyph at (4, 4), outline 3..5, the shadow of the outlined shape at 5..7.
  EXPECT_EQ(outlined.C(4, 4), kText);
  EXPECT_EQ(outlined.C(3, 3), kBorder);
  EXPECT_EQ(outlined.C(5, 5), kBorder);  // the outline lies over the shadow
  EXPECT_EQ(outlined.C(7, 7), kShadow);
  EXPECT_EQ(outlined.C(6, 7), kShadow);
  EXPECT_EQ(outlined.M(7, 7), 255u);
  EXPECT_EQ(outlined.M(7, 3), 0u);
}

TEST(Compose, WritesAreClippedToBothAtlases) {
  const TFontPixel g = Glyph(3, 3, std::vector<uint8_t>(9, 255), kStyleUnderline);
  TDIBX colour(16, 16, 32);
  TDIBX mask(10, 20, 8);  // narrower than the colour atlas, taller
  struct Case {
    Rect cell;
  } cases[] = {{Rect{-2, -2, 2, 10}},
               {Rect{8, 8, 12, 18}},
               {Rect{14, 15, 30, 40}},
               {Rect{-50, -50, -40, -40}}};
  for (const Case& c : cases) {
    TFontPixel barred = g;
    barred.underlineThickness = 2;
    const Rect r =
        Compose(barred, colour, mask, true, kShadow, kBorder, kText, true, true, 2, 2, c.cell);
    EXPECT_TRUE(Rect({0, 0, 10, 16}).Contains(r) || r.Empty());
  }
  // Nothing landed in the colour atlas's columns the mask does not have.
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 10; x < 16; ++x)
      ASSERT_EQ(colour.GetPixel(x, y), 0u) << x << "," << y;
  // Masks that are not 8-bit are refused as a whole.
  TDIBX wrongMask(16, 16, 32);
  EXPECT_TRUE(
      Compose(g, colour, wrongMask, true, 0, 0, kText, true, true, 0, 0, Cell(0, 0)).Empty());
}

TEST(Compose, UnderlineAndStrikeBarsAcrossTheCell) {
  TFontPixel g = Glyph(1, 1, {255}, kStyleUnderline | kStyleStrike);
  g.underlineThickness = 2;
  g.strikePosition = 4;
  g.strikeThickness = 1;
  Atlas a;
  const Rect cell{2, 1, 9, 13};
  const Rect r = Compose(g, a.colour, a.mask, false, 0, 0, kText, true, true, 0, 0, cell);
  EXPECT_EQ(r, (Rect{2, 1, 9, 13}));
  for (int32_t x = 0; x < 12; ++x) {
    const bool in = x >= 2 && x < 9;
    EXPECT_EQ(a.M(x, 11), in ? 255u : 0u) << x;
    EXPECT_EQ(a.M(x, 12), in ? 255u : 0u) << x;
    EXPECT_EQ(a.M(x, 5), in ? 255u : 0u) << x;
    EXPECT_EQ(a.M(x, 10), 0u) << x;
  }
  EXPECT_EQ(a.M(2, 1), 255u);  // the glyph's own pixel
}

TEST(Compose, EmptyGlyphDrawsOnlyItsBars) {
  TFontPixel g = Glyph(0, 0, {}, kStyleUnderline);
  g.underlineThickness = 1;
  Atlas a;
  a.mask.Fill(7);
  const Rect r = Compose(g, a.colour, a.mask, true, kShadow, kBorder, kText, true, true, 1, 1,
                         Cell(0, 0, 8, 6));
  // Bar row 6 (bottom 6 − 1 + b), its outline rows 5..7 up to 8 − d, the shadow one lower.
  EXPECT_EQ(r, (Rect{0, 5, 8, 9}));
  EXPECT_EQ(a.C(3, 6), kText);
  EXPECT_EQ(a.C(3, 5), kBorder);
  EXPECT_EQ(a.C(3, 7), kBorder);
  EXPECT_EQ(a.C(3, 8), kShadow);
  EXPECT_EQ(a.M(3, 2), 7u);  // no glyph box was cleared
}

// Bars of neighbouring cells join up; at an end whose neighbour differs the bar stops short so
// its shadow and outline stay in the cell.
TEST(Compose, BarsRunOnWhereTheNeighbourMatches) {
  TFontPixel g = Glyph(0, 0, {}, kStyleUnderline);
  g.underlineThickness = 1;
  struct Case {
    bool differsPrev, differsNext;
    int32_t barLeft, barRight;  // text-coloured columns of row 6
    int32_t shadowRight;        // last shadow column + 1 on the row below
  } cases[] = {
      {true, true, 4, 9, 12},     // both ends stop: bar 2+b .. 12−b−d, shadow stays in the cell
      {false, false, 2, 12, 13},  // runs on at both ends: the shadow reaches past the cell
      {true, false, 4, 12, 13},
      {false, true, 2, 9, 12},
  };
  for (const Case& c : cases) {
    Atlas a;
    Compose(g, a.colour, a.mask, false, kShadow, kBorder, kText, c.differsNext, c.differsPrev, 1, 2,
            Rect{2, 0, 12, 5});
    for (int32_t x = 0; x < 16; ++x) {
      const bool text = x >= c.barLeft && x < c.barRight;
      EXPECT_EQ(a.C(x, 6) == kText, text) << x << " " << c.differsPrev << c.differsNext;
    }
    EXPECT_EQ(a.C(c.shadowRight - 1, 9), kShadow) << c.differsPrev << c.differsNext;
    EXPECT_EQ(a.M(c.shadowRight, 9), 0u) << c.differsPrev << c.differsNext;
  }
}

TEST(Compose, CentringUsesTheAbcWidths) {
  TFontPixel g = Glyph(4, 1, {255, 255, 255, 255});
  g.key.height = 12;
  g.xOffset = 1;
  g.extraAdvance = 1;
  g.abc = {2, 4, 6};
  // room 12 − 4 = 8; s = round((2 + 4 div 2) × 8 / 12) = 3; shift 3 − 1 = 2.
  EXPECT_EQ(CentringShift(g, 12), 2);
  Atlas a;
  Compose(g, a.colour, a.mask, false, 0, 0, kText, true, true, 0, 0, Rect{0, 0, 12, 12});
  EXPECT_EQ(a.M(2, 0), 0u);
  EXPECT_EQ(a.M(3, 0), 255u);
  EXPECT_EQ(a.M(6, 0), 255u);
  EXPECT_EQ(a.M(7, 0), 0u);
  // No side bearings: half the room, without dividing by zero.
  g.abc = {0, 0, 0};
  EXPECT_EQ(CentringShift(g, 12), 3);
  g.abc = {-2, 4, 2};
  EXPECT_EQ(CentringShift(g, 12), 3);
  // A glyph that already fills the cell stays.
  g.extraAdvance = 7;
  EXPECT_EQ(CentringShift(g, 12), 0);
}

TEST(Ruby, SizeAndPlacement) {
  EXPECT_EQ(RubySize(24), 12);
  EXPECT_EQ(RubySize(25), 12);
  EXPECT_EQ(RubySize(1), 1);
  EXPECT_EQ(RubySize(0), 1);
  struct Case {
    int32_t k, n, width, left, size;
    bool doubleByte;
    int32_t want;
  } cases[] = {
      {1, 2, 48, 100, 12, true, 100 + 12 - 6},
      {2, 2, 48, 100, 12, true, 100 + 36 - 6},
      {1, 2, 48, 100, 12, false, 100 + 12 - 3},
      {1, 1, 3, 0, 4, true, 2 - 2},  // 1.5 rounds to the even 2
      {1, 1, 5, 0, 4, true, 2 - 2},  // 2.5 rounds to the even 2
      {2, 3, 10, 0, 8, false, 5 - 2},
      {1, 0, 10, 7, 8, true, 7 - 4},  // no ruby characters: no division
  };
  for (const Case& c : cases)
    EXPECT_EQ(RubyX(c.k, c.n, c.width, c.left, c.size, c.doubleByte), c.want)
        << c.k << "/" << c.n << " w" << c.width;
}

TEST(Ruby, RoundNearestTiesToEven) {
  struct Case {
    int64_t num, den;
    int32_t want;
  } cases[] = {{3, 2, 2},  {5, 2, 2},  {7, 2, 4},    {-3, 2, -2},  {-5, 2, -2},
               {10, 3, 3}, {11, 3, 4}, {-11, 3, -4}, {11, -3, -4}, {0, 5, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(RoundNearest(c.num, c.den), c.want) << c.num << "/" << c.den;
}

}  // namespace
}  // namespace kova
