// The mask-driven transitions: the composition on both paths, the parameter clamps, and the mask
// each type builds at chosen progress values on small screens.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/title_files.h"
#include "gfx/codecs.h"
#include "gfx/surface.h"
#include "gfx/vell_collection.h"
#include "gfx/wipe_mask.h"

namespace kova {
namespace {

// Both row functions get the same inputs for lengths 0 through 39, in both modes, so every tail
// length past a packed block is compared byte for byte.
TEST(WipeMaskCompose, PlainAndSse2GiveTheSameBytes) {
  const MaskComposeRow sse2 = MaskComposeSse2();
  if (!sse2) GTEST_SKIP() << "no SSE2 path in this build";
  std::mt19937 rng(7);
  for (int n = 0; n < 40; ++n)
    for (bool binary : {false, true}) {
      // The two destinations start with different contents, so a pixel that one path skips shows
      // up as a mismatch.
      std::vector<uint32_t> out(n), in(n), a(n, 1), b(n, 2);
      std::vector<uint8_t> m(n);
      for (int i = 0; i < n; ++i) {
        out[i] = rng();
        in[i] = rng();
        // Many 0 and 255 so both ends are exercised next to blends.
        const uint32_t r = rng() % 4;
        m[i] = static_cast<uint8_t>(r == 0 ? 0 : r == 1 ? 255 : rng() & 255);
      }
      MaskComposePlain()(a.data(), out.data(), in.data(), m.data(), n, binary);
      sse2(b.data(), out.data(), in.data(), m.data(), n, binary);
      EXPECT_EQ(a, b) << "n=" << n << " binary=" << binary;
    }
}

// Each case puts one pixel through every available row. In the blend cases the incoming channel is
// weighted by m and the outgoing by 255 − m, then shifted right by 8: in the fifth case blue is
// 255 × 191 >> 8 = 190 (0xBE) and green is 255 × 64 >> 8 = 63 (0x3F). Levels 0 and 255 copy a
// whole pixel, top byte included. In binary mode any nonzero level takes the incoming pixel.
TEST(WipeMaskCompose, ValuesPerChannel) {
  struct Case {
    uint32_t out, in;
    uint8_t m;
    bool binary;
    uint32_t expect;
  } cases[] = {
      {0xFF000000 | 0x102030, 0x405060, 0, false, 0xFF102030},   // 0 copies out whole
      {0x102030, 0xFF405060, 255, false, 0xFF405060},            // 255 copies in whole
      {0x000000, 0xFFFFFF, 128, false, 0x7F7F7F},                // 255 * 128 >> 8
      {0xFFFFFF, 0x000000, 1, false, 0xFDFDFD},                  // 255 * 254 >> 8
      {0xFF000000 | 0x0000FF, 0xFF00FF00, 64, false, 0x003FBE},  // top byte dropped
      {0x111111, 0x222222, 1, true, 0x222222},
      {0x111111, 0x222222, 0, true, 0x111111},
  };
  for (const Case& c : cases)
    for (MaskComposeRow row : {MaskComposePlain(), MaskComposeSse2()}) {
      // A build without the SSE2 row returns an empty function, which is skipped here.
      if (!row) continue;
      // Eight copies so the SSE2 path runs its packed loop.
      std::vector<uint32_t> out(8, c.out), in(8, c.in), d(8);
      std::vector<uint8_t> m(8, c.m);
      row(d.data(), out.data(), in.data(), m.data(), 8, c.binary);
      for (uint32_t v : d)
        EXPECT_EQ(v, c.expect) << std::hex << c.out << " " << c.in << " m=" << int(c.m);
    }
}

// One transition over w x h pictures: outgoing all 0x000001, incoming all 0x000002.
struct Rig {
  TDIBX target, out, in;
  std::unique_ptr<TCustomWipe> wipe;
  // The target starts at 9, a value neither picture holds, so any pixel a step does not write
  // reads as '?' in Picture.
  Rig(int type, int w, int h, const WipeContext& ctx = {}) : target(w, h), out(w, h), in(w, h) {
    out.Fill(1);
    in.Fill(2);
    target.Fill(9);
    wipe = CreateWipe(type, target, out, in, ctx);
  }
  // A reference dynamic_cast throws std::bad_cast when the transition is not mask-driven, so only
  // mask types may call this.
  TWipeMask& Mask() { return dynamic_cast<TWipeMask&>(*wipe); }
  // Duration, reverse, parameters (none: defaults), then Prepare, as the scene does.
  void Start(int32_t d, bool reverse, std::vector<int32_t> params = {}) {
    wipe->duration = d;
    wipe->SetReverse(reverse);
    for (size_t i = 0; i < params.size(); ++i)
      wipe->SetParameter(static_cast<int>(i), params[i]);
    wipe->Prepare();
  }
  // Returns Step's result: false while running, true once progress reaches the duration.
  bool StepAt(int32_t t) {
    wipe->progress = t;
    return wipe->Step();
  }
  // The target as text: '.' outgoing, '#' incoming, '?' anything else.
  std::string Picture() {
    std::string s;
    for (int y = 0; y < target.Height(); ++y) {
      for (int x = 0; x < target.Width(); ++x) {
        const uint32_t v = target.GetPixel(x, y);
        s += v == 1 ? '.' : v == 2 ? '#' : '?';
      }
      s += '\n';
    }
    return s;
  }
  // Copies one mask row into ints so gtest can compare it with a literal vector.
  std::vector<int> MaskRow(int y) {
    const auto& m = Mask().Mask();
    return std::vector<int>(m.Row(y), m.Row(y) + m.Width());
  }
};

// Sectors filled by row spans are the sectors tested pixel by pixel: every size, centre, radius
// and sweep, narrow and wide, on and off the mask.
constexpr double kPiForTest = std::numbers::pi;

// Each of 3000 random cases draws a screen up to 40 x 30, a centre up to 10 pixels off the screen,
// a start angle within ±10 radians and a sweep up to 2.2π, more than a full turn. Every seventh
// radius is a whole number and every fifth sweep is a multiple of π/4, so both fills meet
// boundaries that land exactly on pixel centres.
TEST(WipeMaskShapes, SectorSpansMatchThePixelTest) {
  std::mt19937 rng(20261213);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int i = 0; i < 3000; ++i) {
    const int32_t w = 1 + static_cast<int32_t>(rng() % 40),
                  h = 1 + static_cast<int32_t>(rng() % 30);
    const double cx = unit(rng) * (w + 20) - 10, cy = unit(rng) * (h + 20) - 10;
    const double r = i % 7 == 0 ? std::floor(unit(rng) * 30) : unit(rng) * 60;
    const double a0 = (unit(rng) - 0.5) * 20;
    const double sweep =
        i % 5 == 0 ? std::floor(unit(rng) * 8) * (kPiForTest / 4) : unit(rng) * 2.2 * kPiForTest;
    WipeMaskBits spans, pixels;
    spans.Resize(w, h);
    pixels.Resize(w, h);
    // Both masks start at 7, so the comparison also covers pixels that neither fill should touch.
    spans.Fill(7);
    pixels.Fill(7);
    FillSector(spans, cx, cy, r, a0, a0 + sweep, 255);
    FillSectorByPixels(pixels, cx, cy, r, a0, a0 + sweep, 255);
    bool same = true;
    for (int32_t y = 0; y < h && same; ++y)
      same = std::equal(spans.Row(y), spans.Row(y) + w, pixels.Row(y));
    ASSERT_TRUE(same) << w << "x" << h << " centre " << cx << "," << cy << " r " << r << " from "
                      << a0 << " sweep " << sweep;
  }
}

// Values are clamped as they are set, and Parameter reads back the stored value. For example, type
// 2 raises parameter 0 from 0 or 1 to 2 and parameter 1 from 0 or −5 to 1, while type 8 keeps 7.
TEST(WipeMask, ParameterClamps) {
  struct Case {
    int type, index;
    int32_t value, expect;
  } cases[] = {
      {2, 0, 0, 2}, {2, 0, 1, 2}, {2, 1, 0, 1},  {2, 1, -5, 1}, {8, 0, 7, 7},
      {4, 0, 0, 1}, {4, 1, 0, 1}, {5, 0, -3, 1}, {5, 1, 1, 1},  {36, 0, 0, 2},
  };
  for (const Case& c : cases) {
    Rig r(c.type, 4, 4);
    r.wipe->SetParameter(c.index, c.value);
    EXPECT_EQ(r.wipe->Parameter(c.index), c.expect) << c.type << " p" << c.index << "=" << c.value;
  }
}

// params are set by index before Prepare, d is the duration, t the one progress value stepped to,
// and picture uses Rig's '.' and '#' text.
struct MaskCase {
  const char* what;
  int type, w, h;
  std::vector<int32_t> params;
  bool reverse;
  int32_t d, t;
  const char* picture;  // the composed target
};

TEST(WipeMask, BinaryShapes) {
  const MaskCase cases[] = {
      {"blind columns", 2, 7, 2, {3, 1}, false, 100, 40, "#..#..#\n#..#..#\n"},
      {"blind columns reversed", 2, 7, 2, {3, 1}, true, 100, 40, "..#..#.\n..#..#.\n"},
      {"blind rows repeat down", 3, 2, 5, {2, 1}, false, 10, 5, "##\n..\n##\n..\n##\n"},
      {"curtain columns", 4, 7, 1, {2, 1}, false, 100, 50, "###....\n"},
      {"curtain columns reversed", 4, 7, 1, {2, 1}, true, 100, 50, "....###\n"},
      {"curtain rows", 5, 1, 7, {2, 1}, false, 100, 50, "#\n#\n#\n.\n.\n.\n.\n"},
      {"grid by rows", 10, 4, 4, {2, 1}, false, 100, 40, "####\n####\n....\n....\n"},
      {"grid by rows reversed", 10, 4, 4, {2, 1}, true, 100, 40, "....\n....\n####\n####\n"},
      {"grid by columns repeats its band",
       9,
       6,
       5,
       {2, 1},
       false,
       9,
       4,
       "##....\n##....\n##....\n##....\n##....\n"},
      {"circle",
       36,
       8,
       8,
       {},
       false,
       10,
       5,
       "........\n..####..\n.######.\n.######.\n.######.\n.######.\n..####..\n........\n"},
      {"circle reversed",
       36,
       8,
       8,
       {},
       true,
       10,
       5,
       "########\n##....##\n#......#\n#......#\n#......#\n#......#\n##....##\n########\n"},
      {"clock hand, a quarter from three o'clock",
       31,
       8,
       8,
       {90},
       false,
       4,
       1,
       "........\n........\n........\n........\n....####\n....####\n....####\n....####\n"},
      {"clock hand reversed",
       31,
       8,
       8,
       {90},
       true,
       4,
       1,
       "....####\n....####\n....####\n....####\n........\n........\n........\n........\n"},
      {"clock hand past half a turn",
       31,
       8,
       8,
       {90},
       false,
       4,
       3,
       "####....\n####....\n####....\n####....\n########\n########\n########\n########\n"},
      {"fan opens both ways",
       34,
       8,
       8,
       {90},
       false,
       4,
       2,
       "....####\n....####\n....####\n....####\n....####\n....####\n....####\n....####\n"},
      // 30 degrees either side of three and nine o'clock; reverse is ignored.
      {"twin fans",
       35,
       8,
       8,
       {90},
       true,
       3,
       1,
       "........\n........\n#......#\n###..###\n###..###\n#......#\n........\n........\n"},
  };
  // Each case takes one step with t below d, so the step must report unfinished before its picture
  // is compared.
  for (const MaskCase& c : cases) {
    Rig r(c.type, c.w, c.h);
    r.Start(c.d, c.reverse, c.params);
    EXPECT_FALSE(r.StepAt(c.t)) << c.what;
    EXPECT_EQ(r.Picture(), c.picture) << c.what;
  }
}

TEST(WipeMask, SoftEdges) {
  {
    Rig r(2, 7, 1);
    r.Start(100, false, {3, 4});
    // With each value at level 127, the composed pixel is (2 × 127 + 1 × 128) >> 8 = 382 >> 8 = 1,
    // so the blend rounds down to the outgoing value.
    r.StepAt(50);  // b = 4
    EXPECT_FALSE(r.Mask().Binary());
    EXPECT_EQ(r.MaskRow(0), (std::vector<int>{255, 127, 0, 255, 127, 0, 255}));
    EXPECT_EQ(r.target.GetPixel(1, 0), (2u * 127 + 1u * 128) >> 8);
  }
  {
    // The first cell grows as a square from its middle: side 1, level 127.
    Rig r(8, 4, 4);
    r.Start(8, false, {2, 8});
    r.StepAt(4);
    EXPECT_EQ(r.MaskRow(0), (std::vector<int>{127, 0, 0, 0}));
    EXPECT_EQ(r.MaskRow(1), (std::vector<int>{0, 0, 0, 0}));
  }
}

TEST(WipeMask, BlindAtItsLastValueLeavesOnlyTheLastColumnOfEachPeriod) {
  Rig r(2, 40, 3);
  // Forty columns in periods of 20: at the last step before the end, each period still shows its
  // twentieth column as outgoing.
  r.Start(39, false);  // defaults 20, 1: b = 39 t / 39
  r.StepAt(38);
  const std::string row = std::string(19, '#') + '.' + std::string(19, '#') + ".\n";
  EXPECT_EQ(r.Picture(), row + row + row);
}

TEST(WipeMask, SameValueTwiceDrawsNothingTheSecondTime) {
  Rig r(2, 7, 1);
  r.Start(100, false, {3, 1});
  r.StepAt(40);
  // Refilling with 9 shows whether the next step writes anything: a step whose computed value
  // matches the previous one must leave the 9s.
  r.target.Fill(9);
  r.StepAt(41);  // b is still 2
  EXPECT_EQ(r.target.GetPixel(0, 0), 9u);
  r.StepAt(60);  // b = 3
  EXPECT_EQ(r.Picture(), "##.##.#\n");
}

TEST(WipeMask, AtTheStartNothingIsRevealed) {
  // These types must show no incoming pixel at progress 0, going forward.
  for (int type : {2, 4, 11, 19, 31, 34, 35, 36}) {
    Rig r(type, 7, 5);
    r.Start(100, false);
    r.StepAt(0);
    const std::string p = r.Picture();
    EXPECT_EQ(p.find('#'), std::string::npos) << type << "\n" << p;
  }
}

// Type 11 builds a mask only 64 rows high for this 130 x 70 screen. At t = 100 of 4096 (64 × 64),
// exactly 100 of the tile's cells are set. Columns past 64 repeat the tile, and screen rows past
// 64 are composed from row y mod 64, so pixel (5, 66) follows mask (5, 2).
TEST(WipeMask, DitherTurnsOverAFixedGrowingSetTiledAcross) {
  Rig r(11, 130, 70);
  r.Start(4096, false);
  r.StepAt(100);
  const auto& m = r.Mask().Mask();
  ASSERT_EQ(m.Height(), 64);
  int count = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      count += m.At(x, y) == 255;
  EXPECT_EQ(count, 100);
  for (int y = 0; y < 64; ++y)
    for (int x = 64; x < 130; ++x)
      ASSERT_EQ(m.At(x, y), m.At(x % 64, y));
  // Rows below 64 repeat the mask.
  EXPECT_EQ(r.target.GetPixel(5, 66), m.At(5, 2) ? 2u : 1u);
  // Row 0 is copied because m refers to the live mask, which the later step rewrites.
  std::vector<uint8_t> before(m.Row(0), m.Row(0) + m.Width());
  Rig again(11, 130, 70);
  again.Start(4096, false);
  again.StepAt(100);
  // A second transition built the same way sets the same cells, so the order does not depend on
  // anything outside the type.
  EXPECT_EQ(again.MaskRow(0), r.MaskRow(0));
  // Cells set at t = 100 must still be set at t = 2000: the set only grows.
  r.StepAt(2000);
  for (int x = 0; x < 64; ++x)
    if (before[static_cast<size_t>(x)]) {
      EXPECT_EQ(m.At(x, 0), 255);
    }
}

// The 2 x 1 rule tiles across the three columns as white, gray, white, and row 1 checks that it
// also repeats downward. From the cases, the level is t × 512 / D − 1, clamped to 0..255, plus the
// rule map's value. At t = 200 the gray column gets 199 − 127 = 72; reversed, its map value is
// −128, giving 71, and white's −255 clamps to 0.
TEST(WipeMask, ShadowFollowsTheRulePicture) {
  TDIBSurface s(2, 1, 24);
  s.SetPixel(0, 0, 0xFFFFFF);
  s.SetPixel(1, 0, 0x808080);
  MemoryPictureSource files;
  files.Put("rule.bmp", WriteBmp24(s));
  WipeContext ctx;
  ctx.files = &files;
  struct Case {
    bool rule, reverse;
    int32_t t;
    std::vector<int> row;  // one row of the 3-wide mask
  } cases[] = {
      {false, false, 1, {0, 0, 0}},          // t * 512 / D = 1: still the outgoing picture
      {false, false, 100, {99, 99, 99}},     // without a rule everything changes together
      {false, false, 257, {255, 255, 255}},  //
      {true, false, 200, {199, 72, 199}},    // white first, then gray 128
      {true, true, 200, {0, 71, 0}},         // reversed: gray 127, white becomes black
  };
  for (const Case& c : cases) {
    Rig r(19, 3, 2, ctx);
    // An empty name means no rule picture, so every pixel follows the same level.
    r.wipe->SetImageName(c.rule ? "rule.bmp" : "");
    r.Start(512, c.reverse);
    r.StepAt(c.t);
    EXPECT_EQ(r.MaskRow(1), c.row) << c.t << (c.rule ? " rule" : "") << (c.reverse ? " rev" : "");
  }
}

// At t = 0 only the first square of the six is set. At t = 3 squares 0 through 3 are set (5 × 3 /
// 5 = 3), including (20,10). Reversed, the coil runs from its last square, (0,10), backwards.
TEST(WipeMask, BlockCoilRunsClockwiseInward) {
  // 30 x 20 in squares of 10: (0,0) (10,0) (20,0) (20,10) (10,10) (0,10).
  const auto filled = [](Rig& r) {
    std::string s;
    for (int y : {5, 15})
      for (int x : {5, 15, 25})
        s += r.Mask().Mask().At(x, y) ? '#' : '.';
    return s;
  };
  Rig f(37, 30, 20);
  f.Start(5, false, {10});
  f.StepAt(0);
  EXPECT_EQ(filled(f), "#.....");
  f.StepAt(3);
  EXPECT_EQ(filled(f), "###..#");
  EXPECT_EQ(f.wipe->Parameter(0), 10);
  Rig b(37, 30, 20);
  b.Start(5, true, {10});
  b.StepAt(0);
  EXPECT_EQ(filled(b), "...#..");
  b.StepAt(2);
  EXPECT_EQ(filled(b), "...###");
  // The side is at least 10 and at most the screen's shorter side, stored back.
  Rig small(37, 7, 5);
  small.Start(5, false, {3});
  EXPECT_EQ(small.wipe->Parameter(0), 5);
}

// The default side is 60: 640 / 60 rounds up to 11 columns and 480 / 60 gives 8 rows, making 88
// squares. The eleventh square on the top row is only 40 pixels wide, so x = 639 is still inside
// it.
TEST(WipeMask, BlockCoilOnAStandardScreenStartsTopLeftAlongTheTop) {
  Rig r(37, 640, 480);
  r.Start(1000, false);
  r.StepAt(0);
  const auto& m = r.Mask().Mask();
  EXPECT_EQ(m.At(59, 59), 255);
  EXPECT_EQ(m.At(60, 0), 0);
  EXPECT_EQ(m.At(0, 60), 0);
  r.StepAt(115);  // 88 squares: n = 87 * 115 / 1000 = 10, the 11th along the top, cut at the edge
  EXPECT_EQ(m.At(639, 0), 255);
  EXPECT_EQ(m.At(639, 60), 0);
}

TEST(WipeMask, BlockRandomDrawsItsOrderFromTheContext) {
  WipeContext ctx;
  // With the choice always falling on the last remaining square, the checks show (20,10) drawn
  // first, then (10,10), (0,10), (20,0) and (10,0) by t = 4, with (0,0) still unset.
  ctx.random = [](int32_t n) { return n - 1; };  // always the last remaining square
  Rig r(38, 30, 20, ctx);
  r.Start(5, true, {10});  // reverse is ignored
  r.StepAt(0);
  const auto& m = r.Mask().Mask();
  EXPECT_EQ(m.At(25, 15), 255);
  EXPECT_EQ(m.At(15, 15), 0);
  EXPECT_EQ(m.At(5, 5), 0);
  r.StepAt(4);
  EXPECT_EQ(m.At(15, 5), 255);
  EXPECT_EQ(m.At(5, 5), 0);
}

}  // namespace
}  // namespace kova
