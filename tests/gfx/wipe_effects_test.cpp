// Transitions drawn straight from the two pictures: exact pixels at chosen progress values, one
// table per family.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <set>

#include "common/title_files.h"
#include "gfx/codecs.h"
#include "gfx/surface.h"
#include "gfx/vell_collection.h"
#include "gfx/wipe_effects.h"

namespace kova {
namespace {

// Every pixel distinct: outgoing 0x10YYXX, incoming 0x20YYXX.
uint32_t O(int x, int y) {
  return 0x100000u | uint32_t(y << 8) | uint32_t(x);
}
uint32_t I(int x, int y) {
  return 0x200000u | uint32_t(y << 8) | uint32_t(x);
}
constexpr uint32_t kSentinel = 0x0A0B0C;

TDIBX Numbered(int w, int h, uint32_t (*f)(int, int)) {
  TDIBX b(w, h, 32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel(x, y, f(x, y));
  return b;
}
TDIBX Plain(int w, int h, uint32_t c) {
  TDIBX b(w, h, 32);
  b.Fill(c);
  return b;
}

// The three pictures and a transition over them.
struct Scene {
  TDIBX target, out, in;
  Scene(int w, int h)
      : target(Plain(w, h, kSentinel)), out(Numbered(w, h, O)), in(Numbered(w, h, I)) {}
  Scene(int w, int h, uint32_t o, uint32_t i)
      : target(Plain(w, h, kSentinel)), out(Plain(w, h, o)), in(Plain(w, h, i)) {}

  // Runs one step and returns the target's pixels row by row.
  std::vector<uint32_t> Run(TCustomWipe& w, int32_t d, int32_t t, uint8_t reverse = 0,
                            std::vector<std::pair<int, int32_t>> params = {}) {
    w.Create(target, out, in);
    w.duration = d;
    w.SetReverse(reverse);
    for (auto [i, v] : params)
      w.SetParameter(i, v);
    w.Prepare();
    w.progress = t;
    EXPECT_FALSE(w.Step());
    return Pixels();
  }
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> p;
    for (int y = 0; y < target.Height(); ++y)
      for (int x = 0; x < target.Width(); ++x)
        p.push_back(target.GetPixel(x, y));
    return p;
  }
};

std::vector<uint32_t> PixelsOf(const TDIBX& b) {
  std::vector<uint32_t> p;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      p.push_back(b.GetPixel(x, y));
  return p;
}

// A 1-pixel-thick screen along the axis: H transitions use a row, V transitions a column, so one
// expectation list serves both (entry i is the pixel at position i along the axis).
std::vector<uint32_t> AlongAxis(const std::vector<std::pair<char, int>>& runs, bool vertical) {
  std::vector<uint32_t> v;
  for (auto [pic, i] : runs) {
    const int x = vertical ? 0 : i, y = vertical ? i : 0;
    v.push_back(pic == 'o' ? O(x, y) : I(x, y));
  }
  return v;
}

struct AxisCase {
  const char* name;
  int n;
  int32_t d, t;
  uint8_t reverse;
  std::vector<std::pair<char, int>> expect;
};

TEST(WipeAxis, ScrollSudareAndRubberPlacePicturesAlongTheAxis) {
  struct Family {
    const char* name;
    std::unique_ptr<TCustomWipe> (*make)(bool vertical);
    std::vector<AxisCase> cases;
  };
  const std::vector<Family> families = {
      {"scroll",
       [](bool v) -> std::unique_ptr<TCustomWipe> { return std::make_unique<TWipeScroll>(v); },
       {
           {"a=1", 4, 4, 1, 0, {{'o', 1}, {'o', 2}, {'o', 3}, {'i', 0}}},
           {"a=3", 4, 4, 3, 0, {{'o', 3}, {'i', 0}, {'i', 1}, {'i', 2}}},
           {"reversed a=1", 4, 4, 1, 1, {{'i', 3}, {'o', 0}, {'o', 1}, {'o', 2}}},
           {"start", 4, 4, 0, 0, {{'o', 0}, {'o', 1}, {'o', 2}, {'o', 3}}},
       }},
      {"sudare",
       [](bool v) -> std::unique_ptr<TCustomWipe> { return std::make_unique<TWipeSudare>(v); },
       {
           // a = 7t/7: column a smeared over 0..a, the rest unchanged.
           {"outgoing a=1", 4, 7, 1, 0, {{'o', 1}, {'o', 1}, {'o', 2}, {'o', 3}}},
           {"incoming a=5->2", 4, 7, 5, 0, {{'i', 2}, {'i', 2}, {'i', 2}, {'i', 3}}},
           {"reversed a=1", 4, 7, 1, 1, {{'o', 0}, {'o', 1}, {'o', 2}, {'o', 2}}},
           {"reversed incoming a=6->1", 4, 7, 6, 1, {{'i', 0}, {'i', 1}, {'i', 2}, {'i', 2}}},
       }},
      {"rubber",
       [](bool v) -> std::unique_ptr<TCustomWipe> { return std::make_unique<TWipeRubber>(v); },
       {
           // e = 31 * 1 / 4 = 7, strip g = round(1 * 3.5 / 2) = 2 from 5 stretched over 0..7.
           {"e=7 g=2",
            16,
            4,
            1,
            0,
            {{'o', 5},
             {'o', 5},
             {'o', 5},
             {'o', 5},
             {'o', 6},
             {'o', 6},
             {'o', 6},
             {'o', 6},
             {'o', 8},
             {'o', 9},
             {'o', 10},
             {'o', 11},
             {'o', 12},
             {'o', 13},
             {'o', 14},
             {'o', 15}}},
           // Reversed: g = round(1 * 4 / 2) = 2 from l = 8 stretched over 8..15.
           {"reversed e=7 g=2",
            16,
            4,
            1,
            1,
            {{'o', 0},
             {'o', 1},
             {'o', 2},
             {'o', 3},
             {'o', 4},
             {'o', 5},
             {'o', 6},
             {'o', 7},
             {'o', 8},
             {'o', 8},
             {'o', 8},
             {'o', 8},
             {'o', 9},
             {'o', 9},
             {'o', 9},
             {'o', 9}}},
           // Half time: e = 7, a strip of one pixel, e - 1 = 6, over 0..7.
           {"half time",
            8,
            8,
            4,
            0,
            {{'o', 6}, {'o', 6}, {'o', 6}, {'o', 6}, {'o', 6}, {'o', 6}, {'o', 6}, {'o', 6}}},
           // e = 15 * 6 / 8 = 11 -> incoming, e = 4, g = round(2 * 2 / 4) = 1.
           {"incoming",
            8,
            8,
            6,
            0,
            {{'i', 3}, {'i', 3}, {'i', 3}, {'i', 3}, {'i', 3}, {'i', 5}, {'i', 6}, {'i', 7}}},
       }},
  };
  for (const Family& f : families)
    for (const AxisCase& c : f.cases)
      for (bool vertical : {false, true}) {
        SCOPED_TRACE(std::string(f.name) + " " + c.name + (vertical ? " V" : " H"));
        Scene s(vertical ? 1 : c.n, vertical ? c.n : 1);
        auto w = f.make(vertical);
        EXPECT_EQ(s.Run(*w, c.d, c.t, c.reverse), AlongAxis(c.expect, vertical));
      }
}

TEST(WipeLevel, WhiteBlackAndFlashLevels) {
  using K = TWipeLevel::Kind;
  struct Case {
    K kind;
    int32_t d, t;
    uint32_t expect;
  };
  // Outgoing (16, 32, 48), incoming (64, 80, 96).
  const Case cases[] = {
      {K::kWhite, 511, 100, 0x748494},   // outgoing + 100
      {K::kWhite, 511, 300, 0xFFFFFF},   // incoming + 211, saturated
      {K::kWhite, 511, 500, 0x4B5B6B},   // incoming + 11
      {K::kBlack, 511, 20, 0x000C1C},    // outgoing - 20, floored
      {K::kBlack, 511, 500, 0x354555},   // incoming - 11
      {K::kBlack, 1022, 511, 0x000000},  // the darkest point
      {K::kFlash, 255, 0, 0xFFFFFF},     // incoming + 255
      {K::kFlash, 255, 250, 0x455565},   // incoming + 5
      {K::kFlash, 2, 1, 0xC0D0E0},       // incoming + 128
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.kind) << " t=" << c.t);
    Scene s(3, 2, 0x102030, 0x405060);
    TWipeLevel w(c.kind);
    EXPECT_EQ(s.Run(w, c.d, c.t), std::vector<uint32_t>(6, c.expect));
  }
}

TEST(WipeMosaic, CellSizesAndTheIncomingBlend) {
  // 64 x 64: W / 4 = 16, so the cell picture is 16 k / 256 pixels across.
  struct Case {
    int32_t t;  // with D = 1023, q = t
    size_t colours;
    bool incomingOnly;
  };
  const Case cases[] = {
      {0, 256, false},    // k = 263: 16 x 16 cells of 4 x 4 pixels
      {511, 1, false},    // k = 24: one cell over the whole screen
      {512, 1, false},    // k = 24
      {1022, 256, true},  // k = 263 again, incoming only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    Scene s(64, 64);
    TWipeMosaic w;
    const auto px = s.Run(w, 1023, c.t);
    const std::set<uint32_t> colours(px.begin(), px.end());
    EXPECT_EQ(colours.size(), c.colours);
    if (c.incomingOnly) {
      for (uint32_t p : colours)
        EXPECT_EQ(p & 0xFF0000, 0x200000u);
    }
  }
  // q = 256 .. 259 blends the incoming picture with value 0: nothing of it shows.
  for (int32_t t : {256, 259}) {
    Scene a(64, 64), b(64, 64);
    b.in.Fill(0xFFFFFF);
    TWipeMosaic wa, wb;
    EXPECT_EQ(a.Run(wa, 1023, t), b.Run(wb, 1023, t)) << t;
  }
  Scene a(64, 64), b(64, 64);
  b.in.Fill(0xFFFFFF);
  TWipeMosaic wa, wb;
  EXPECT_NE(a.Run(wa, 1023, 260), b.Run(wb, 1023, 260));
}

TEST(WipeSmallBig, StartAndEnd) {
  struct Case {
    bool big;
    int32_t d, t;
    bool expectOutgoing;  // the whole target equals this picture
  };
  const Case cases[] = {
      {true, 100, 0, true},  // zoom 0: nothing over the outgoing picture
      {false, 1, 0, false},  // zoom round(0 / 1 * 255) = 0: only the incoming picture
      {false, 100, 99, false},
  };
  for (const Case& c : cases) {
    Scene s(8, 6);
    TWipeSmallBig w(c.big);
    EXPECT_EQ(s.Run(w, c.d, c.t, 0, {{0, 64}}), PixelsOf(c.expectOutgoing ? s.out : s.in))
        << c.big << " " << c.t;
  }
  // Near the end Big covers the centre with the incoming picture.
  Scene s(8, 6);
  TWipeSmallBig big(true);
  s.Run(big, 1000, 999);
  EXPECT_EQ(s.target.GetPixel(4, 3), I(4, 3));
}

TEST(WipeZoomin, HalfTimeShowsThePointAndTheStartTheWholePicture) {
  struct Case {
    int32_t p0, p1;
    uint32_t expect;
  };
  const Case cases[] = {
      {3, 2, O(3, 2)}, {0, 0, O(0, 0)}, {7, 5, O(7, 5)}, {100, -40, O(7, 0)},  // kept inside
  };
  for (const Case& c : cases) {
    Scene s(8, 6);
    TWipeZoomin w;
    EXPECT_EQ(s.Run(w, 10, 5, 0, {{0, c.p0}, {1, c.p1}}), std::vector<uint32_t>(48, c.expect))
        << c.p0 << "," << c.p1;
  }
  Scene s(8, 6);
  TWipeZoomin w;
  EXPECT_EQ(s.Run(w, 10, 0, 0, {{0, 4}, {1, 3}}), PixelsOf(s.out));
  Scene e(8, 6);
  TWipeZoomin we;
  EXPECT_EQ(e.Run(we, 100, 99, 0, {{0, 4}, {1, 3}}), PixelsOf(e.in));
}

TEST(WipeSpot, RingValues) {
  // 5 x 5: centre (2, 2), R = round(hypot(2, 2)) = 3, span 515; D = 515 makes b = t.
  struct Case {
    uint8_t reverse;
    int32_t t;
    int x, y;
    uint32_t expect;
  };
  const uint32_t o = 0x010203, i = 0x040506;
  const auto plus = [](uint32_t p, uint32_t g) { return p + g * 0x010101; };
  const Case cases[] = {
      {0, 100, 2, 2, plus(o, 100)},  // n = 0: brightening
      {0, 100, 0, 0, plus(o, 97)},   // n = 3
      {0, 2, 0, 0, o},               // not reached yet
      {0, 300, 2, 2, plus(i, 211)},  // fading back on the incoming picture
      {0, 514, 2, 2, i},             // past the ring
      {0, 514, 0, 0, i},             // n + 511 - b = 0
      {0, 258, 1, 2, 0xFFFFFF},      // n = 1, b = n + 257: incoming + 253
      {1, 100, 2, 2, plus(o, 97)},   // reversed: the centre is farthest, n = 3
      {1, 100, 0, 0, plus(o, 100)},  // reversed: the corner starts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << int(c.reverse) << " t=" << c.t << " (" << c.x << "," << c.y << ")");
    Scene s(5, 5, o, i);
    TWipeSpot w;
    s.Run(w, 515, c.t, c.reverse);
    EXPECT_EQ(w.SpanValue(), 515);
    EXPECT_EQ(s.target.GetPixel(c.x, c.y), c.expect);
  }
}

TEST(WipeTwist, RowsTurnInOrderAndFinishedRowsShowTheIncomingPicture) {
  for (bool vertical : {false, true}) {
    SCOPED_TRACE(vertical ? "V" : "H");
    // Along-axis index a and across index c give a pixel position.
    const auto P = [&](int a, int c) { return vertical ? std::pair{a, c} : std::pair{c, a}; };
    const int across = 8, n = 4;
    const int w = vertical ? n : across, h = vertical ? across : n;
    {
      // T = 0.471: line 0 turned (cos 0.89 -> 7 of 8 pixels), line 1 almost flat (8 of 8),
      // lines 2 and 3 not started.
      Scene s(w, h);
      TWipeTwist tw(vertical);
      s.Run(tw, 100, 10);
      const auto [x7, y7] = P(0, 7);
      const auto [x0, y0] = P(0, 0);
      if (!vertical) {
        EXPECT_EQ(s.target.GetPixel(x7, y7), 0u);  // the row is cleared first
      }
      EXPECT_EQ(s.target.GetPixel(x0, y0), O(x0, y0));
      for (int c = 0; c < across; ++c) {
        const auto [x1, y1] = P(1, c);
        EXPECT_EQ(s.target.GetPixel(x1, y1), O(x1, y1));
        const auto [x2, y2] = P(2, c);
        EXPECT_EQ(s.target.GetPixel(x2, y2), kSentinel);
      }
    }
    {
      // Reversed, the last line moves first.
      Scene s(w, h);
      TWipeTwist tw(vertical);
      s.Run(tw, 100, 10, 1);
      const auto [x, y] = P(0, 3);
      EXPECT_EQ(s.target.GetPixel(x, y), kSentinel);
      const auto [xr, yr] = P(2, 3);
      EXPECT_EQ(s.target.GetPixel(xr, yr), O(xr, yr));
    }
    {
      // T = 2.21 for line 0 (back side, cos -0.60): five incoming pixels of eight, on black.
      Scene s(w, h);
      TWipeTwist tw(vertical);
      s.Run(tw, 100, 47);
      const auto [xe, ye] = P(0, 0);
      EXPECT_EQ(s.target.GetPixel(xe, ye), 0u);
      const auto [xm, ym] = P(0, 4);
      EXPECT_EQ(s.target.GetPixel(xm, ym) & 0xFF0000, 0x200000u);
    }
    for (uint8_t rev : {0, 1}) {
      Scene s(w, h);
      TWipeTwist tw(vertical);
      EXPECT_EQ(s.Run(tw, 100, 99, rev), PixelsOf(s.in));
    }
  }
}

// Turning columns drawn a row at a time give the pixels of the column-by-column stretch, at
// every stage of the turn, both ways, on odd and even heights.
TEST(WipeTwist, ColumnsByRowsMatchColumnByColumn) {
  for (auto [w, h] : {std::pair{7, 5}, std::pair{33, 20}, std::pair{64, 47}})
    for (uint8_t rev : {0, 1})
      for (int32_t t = 0; t < 100; t += 3) {
        SCOPED_TRACE(::testing::Message() << w << "x" << h << " rev " << int(rev) << " t " << t);
        Scene fast(w, h), plain(w, h);
        TWipeTwist a(true), b(true);
        b.SetColumnsByRows(false);
        EXPECT_EQ(fast.Run(a, 100, t, rev), plain.Run(b, 100, t, rev));
      }
}

TEST(WipeRipple, WaveTableAndTheTwoEnds) {
  {
    Scene s(60, 60);
    TWipeRipple w;
    w.Create(s.target, s.out, s.in);
    w.SetParameter(0, 5);
    // L = 20, period 5: 0, 1, 2, 3, 4, 0, ...
    ASSERT_EQ(w.Wave().size(), 20u);
    EXPECT_EQ(w.Wave()[0], 0);
    EXPECT_EQ(w.Wave()[4], 4);
    EXPECT_EQ(w.Wave()[5], 0);
    EXPECT_EQ(w.Wave()[19], 4);
    w.SetParameter(0, 10);
    EXPECT_EQ(w.Wave()[3], 6);
  }
  {
    // min(W, H) below 12: a flat wave, no period.
    Scene s(7, 5);
    TWipeRipple w;
    w.Create(s.target, s.out, s.in);
    for (int32_t v : w.Wave())
      EXPECT_EQ(v, 0);
  }
  // Odd and even sizes, middle lines included: the start shows the outgoing picture (but for
  // the exact centre, at distance 0, which the ring already covers); near the end the ring has
  // passed every pixel.
  struct Case {
    int w, h;
    int32_t t;
  };
  for (const Case& c :
       {Case{8, 6, 0}, Case{7, 5, 0}, Case{31, 17, 0}, Case{8, 6, 999}, Case{7, 5, 999}}) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " t=" << c.t);
    Scene s(c.w, c.h);
    TWipeRipple w;
    const auto px = s.Run(w, 1000, c.t);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const bool centre = c.w % 2 && c.h % 2 && x == c.w / 2 && y == c.h / 2;
        const bool incoming = c.t > 0 || centre;
        EXPECT_EQ(px[size_t(y * c.w + x)], incoming ? I(x, y) : O(x, y)) << x << "," << y;
      }
  }
}

TEST(WipeRipple, TheRingDisplacesOutward) {
  // 60 x 60: L = 20; with a zero wave the ring reads the incoming picture at the pixel's own
  // radius, so it stays close to the pixel's own position.
  Scene s(60, 60);
  TWipeRipple w;
  s.Run(w, 62, 20, 0, {{0, 0}});
  int ring = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) {
      const uint32_t p = s.target.GetPixel(x, y);
      if (p & 0x100000) continue;
      EXPECT_EQ(p & 0x200000, 0x200000u);
      const int sx = int(p & 255), sy = int((p >> 8) & 255);
      EXPECT_LE(std::abs(sx - x), 1) << x << "," << y;
      EXPECT_LE(std::abs(sy - y), 1) << x << "," << y;
      ++ring;
    }
  EXPECT_GT(ring, 0);
}

TEST(WipeBlur, BoxBlurIsTheMeanOfTheSquareInsideThePicture) {
  std::mt19937 rng(7);
  for (auto [w, h] : {std::pair{13, 9}, std::pair{1, 5}, std::pair{6, 1}})
    for (int r : {0, 1, 2, 4, 20}) {
      TDIBX src(w, h, 32), out;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          src.SetPixel(x, y, rng() & 0xFFFFFF);
      BoxBlur(src, r, out);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint32_t sum[3] = {0, 0, 0}, count = 0;
          for (int j = std::max(0, y - r); j <= std::min(h - 1, y + r); ++j)
            for (int i = std::max(0, x - r); i <= std::min(w - 1, x + r); ++i) {
              const uint32_t p = src.GetPixel(i, j);
              sum[0] += p >> 16;
              sum[1] += (p >> 8) & 255;
              sum[2] += p & 255;
              ++count;
            }
          const uint32_t expect = (sum[0] / count) << 16 | (sum[1] / count) << 8 | (sum[2] / count);
          ASSERT_EQ(out.GetPixel(x, y), expect)
              << w << "x" << h << " r=" << r << " at " << x << "," << y;
        }
    }
}

TEST(WipeBlur, PhasesThroughWhiteAndBlack) {
  struct Case {
    bool black;
    int32_t t;  // D = 639: q = t
    uint32_t expect;
  };
  // Plain pictures blur to themselves: outgoing (16, 32, 48), incoming (64, 80, 96).
  const Case cases[] = {
      {false, 0, 0x102030},  {false, 300, 0xC0D0E0},  // blurred outgoing + 176
      {true, 300, 0x000000}, {false, 350, 0xC4D4E4},  // blurred incoming + 132
      {true, 370, 0x0C1C2C},                          // incoming - 52
  };
  for (const Case& c : cases) {
    Scene s(40, 40, 0x102030, 0x405060);
    TWipeBlur w(c.black);
    EXPECT_EQ(s.Run(w, 639, c.t), std::vector<uint32_t>(1600, c.expect)) << c.black << " t=" << c.t;
  }
}

// Tiles in order (index 0 of the remaining ones), drift 0.
int32_t InOrder(int32_t n) {
  return n == 200 ? 100 : 0;
}

TEST(WipeCrack, ParametersAndFallTime) {
  struct Case {
    int w, h;
    int32_t p0, p1;
    int32_t side, fall;
    size_t pieces;
    int64_t lastStart;
  };
  const Case cases[] = {
      {16, 1, 5, 0, 16, 301, 1, 0},         // side at least 16; 5e^2 - 1500e >= 1000 at e = 301
      {640, 480, 64, 3, 64, 495, 80, 237},  // 10 x 8 pieces
      {100, 40, 30, -4, 30, 0, 8, 0},       // 4 x 2 pieces; negative delay means at once
  };
  for (const Case& c : cases) {
    Scene s(c.w, c.h);
    TWipeCrack w(InOrder);
    w.Create(s.target, s.out, s.in);
    w.SetParameter(0, c.p0);
    w.SetParameter(1, c.p1);
    EXPECT_EQ(w.Parameter(0), c.side);
    if (c.fall) {
      EXPECT_EQ(w.FallTime(), c.fall);
    }
    EXPECT_EQ(w.Pieces().size(), c.pieces);
    EXPECT_EQ(w.LastStart(), c.lastStart);
  }
}

TEST(WipeCrack, PiecesRiseThenFallAwayForGood) {
  // 16 x 200, side 16: one column of 13 pieces, all starting at once; F = 400, so with D = 400
  // the fall step is t.
  Scene s(16, 200);
  TWipeCrack w(InOrder);
  s.Run(w, 400, 0, 0, {{0, 16}, {1, 0}});
  EXPECT_EQ(w.FallTime(), 400);
  EXPECT_EQ(s.Pixels(), PixelsOf(s.out));
  // a = 150: every piece 112 pixels up; the bottom piece (8 rows) ends at 88.
  w.progress = 150;
  w.Step();
  for (int y = 0; y < 200; ++y)
    EXPECT_EQ(s.target.GetPixel(3, y), y < 88 ? O(3, y + 112) : I(3, y)) << y;
  // a = 399: (5a^2 - 1500a) / 1000 = 197, only the top piece is still on screen.
  w.progress = 399;
  w.Step();
  EXPECT_EQ(w.PiecesLeft(), 1u);
  EXPECT_EQ(s.target.GetPixel(0, 197), O(0, 0));
  w.progress = 0;
  w.Step();
  EXPECT_EQ(w.PiecesLeft(), 1u);
  EXPECT_EQ(s.target.GetPixel(0, 50), I(0, 50));  // the fallen pieces do not come back
}

TEST(WipeShadowLevel, LevelsFollowTheRulePicture) {
  // Rule picture 2 x 1: white then black, tiled over a 4 x 1 screen; D = 768 makes the level of
  // a pixel t - 1 + (gray - 255).
  TDIBSurface rule(2, 1, 24);
  rule.SetPixel(0, 0, 0xFFFFFF);
  rule.SetPixel(1, 0, 0x000000);
  MemoryPictureSource files;
  files.Put("rule.bmp", WriteBmp24(rule));
  WipeContext ctx;
  ctx.files = &files;
  struct Case {
    bool black;
    const char* image;
    uint8_t reverse;
    int32_t t;
    uint32_t out, in;
    uint32_t white, dark;  // pixels under the white and the black part of the rule
  };
  const Case cases[] = {
      // No rule picture: every pixel at level t - 1.
      {false, "", 0, 0, 0x102030, 0x405060, 0x102030, 0x102030},
      {false, "", 0, 100, 0x102030, 0x405060, 0x738393, 0x738393},  // outgoing + 99
      {false, "", 0, 400, 0x102030, 0x405060, 0xB0C0D0, 0xB0C0D0},  // incoming + 112
      {false, "", 0, 767, 0x102030, 0x405060, 0x405060, 0x405060},
      {true, "", 0, 100, 0x90A0B0, 0xA0B0C0, 0x2D3D4D, 0x2D3D4D},  // outgoing - 99
      {true, "", 0, 400, 0x90A0B0, 0xA0B0C0, 0x304050, 0x304050},  // incoming - 112
      // The white part of the rule leads by 255 levels.
      {false, "rule.bmp", 0, 200, 0x102030, 0x405060, 0xD7E7F7, 0x102030},
      {false, "rule.bmp", 0, 600, 0x102030, 0x405060, 0x405060, 0xE7F7FF},
      {true, "rule.bmp", 0, 600, 0x90A0B0, 0xF0F0F0, 0xF0F0F0, 0x494949},
      // Reversed, the black part leads.
      {false, "rule.bmp", 1, 200, 0x102030, 0x405060, 0x102030, 0xD7E7F7},
      {false, "missing.bmp", 0, 100, 0x102030, 0x405060, 0x738393, 0x738393},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.black << " '" << c.image << "' r=" << int(c.reverse) << " t=" << c.t);
    Scene s(4, 1, c.out, c.in);
    TWipeShadowLevel w(c.black, ctx);
    w.SetImageName(c.image);
    EXPECT_EQ(s.Run(w, 768, c.t, c.reverse),
              (std::vector<uint32_t>{c.white, c.dark, c.white, c.dark}));
  }
}

TEST(WipeLevelRow, PlainAndSse2GiveIdenticalBytes) {
  auto* fast = LevelRowSse2();
  if (!fast) GTEST_SKIP() << "no SSE2 path in this build";
  std::mt19937 rng(11);
  for (int round = 0; round < 400; ++round) {
    const int n = int(rng() % 41);
    const auto count = static_cast<size_t>(n);
    std::vector<uint32_t> out(count), in(count), a(count), b(count);
    std::vector<int32_t> map(count);
    for (int i = 0; i < n; ++i) {
      out[size_t(i)] = rng() & 0xFFFFFF;
      in[size_t(i)] = rng() & 0xFFFFFF;
      map[size_t(i)] = int32_t(rng() % 1400) - 800;
    }
    const auto offset = int32_t(rng() % 1400) - 300;
    const bool subtract = rng() & 1;
    LevelRowPlain({a.data(), out.data(), in.data(), map.data(), n, offset, subtract});
    fast({b.data(), out.data(), in.data(), map.data(), n, offset, subtract});
    ASSERT_EQ(a, b) << "round " << round;
  }
}

TEST(WipeEffects, EveryTypeSurvivesTinyAndLargeScreensAndFinishesWithoutDrawing) {
  WipeTable table;
  RegisterEffectWipes(table);
  EXPECT_EQ(table.Types(), (std::vector<int>{6,  7,  12, 13, 14, 15, 16, 17, 18, 20, 21,
                                             22, 23, 24, 25, 26, 27, 28, 29, 30, 32, 33}));
  SeededRandom gen(1);
  WipeContext ctx;
  ctx.random = [&gen](int32_t n) { return gen(n); };
  for (int type : table.Types())
    for (auto [w, h] : {std::pair{1, 1}, std::pair{7, 5}, std::pair{640, 480}})
      for (int32_t d : {0, 1}) {
        SCOPED_TRACE(::testing::Message() << "type " << type << " " << w << "x" << h << " D=" << d);
        Scene s(w, h);
        ctx.screenWidth = w;
        ctx.screenHeight = h;
        auto wipe = table.Create(type, s.target, s.out, s.in, ctx);
        ASSERT_TRUE(wipe);
        wipe->duration = d;
        wipe->SetReverse(1);
        wipe->Prepare();
        wipe->progress = 0;
        EXPECT_FALSE(wipe->Step());  // a duration of 0 counts as 1 ms
        const auto before = s.Pixels();
        wipe->progress = 1;
        EXPECT_TRUE(wipe->Step());
        EXPECT_EQ(s.Pixels(), before);
      }
}

}  // namespace
}  // namespace kova
