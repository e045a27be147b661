// The transition table (defaults, unknown types, the screen-centred defaults) and the rule map
// (gray matching, tiling, inversion, loading through the title's files).
#include <gtest/gtest.h>

#include <map>

#include "common/title_files.h"
#include "gfx/codecs.h"
#include "gfx/surface.h"
#include "gfx/vell_collection.h"
#include "gfx/wipe.h"

namespace kova {
namespace {

// Remembers the parameters it was given.
class ProbeWipe : public TCustomWipe {
 public:
  // Each SetParameter call is logged in order before it is passed to the base class, so the stored
  // value still applies.
  std::vector<std::pair<int, int32_t>> calls;
  void SetParameter(int index, int32_t v) override {
    calls.emplace_back(index, v);
    TCustomWipe::SetParameter(index, v);
  }

 protected:
  // Draws nothing; these tests only watch the parameters.
  void DrawStep() override {}
};

TEST(WipeTable, CreatesWithDefaultsAndNothingForUnknownTypes) {
  WipeTable table;
  // Each entry holds a factory and the default values for parameters 0 and 1. The fourth field,
  // set for type 30, replaces the defaults with the screen centre.
  table.Register(7, {[](const WipeContext&) { return std::make_unique<ProbeWipe>(); }, 20, 0});
  table.Register(30,
                 {[](const WipeContext&) { return std::make_unique<ProbeWipe>(); }, 0, 0, true});
  TDIBX t(4, 4), a(4, 4), b(4, 4);
  WipeContext ctx;
  ctx.screenWidth = 641;
  ctx.screenHeight = 480;

  auto w = table.Create(7, t, a, b, ctx);
  ASSERT_TRUE(w);
  // Zeros are set too.
  EXPECT_EQ(static_cast<ProbeWipe&>(*w).calls,
            (std::vector<std::pair<int, int32_t>>{{0, 20}, {1, 0}}));
  auto z = table.Create(30, t, a, b, ctx);
  ASSERT_TRUE(z);
  // The centre comes from integer halves of the context's screen size: 641 / 2 = 320 and 480 / 2 =
  // 240.
  EXPECT_EQ(z->Parameter(0), 320);
  EXPECT_EQ(z->Parameter(1), 240);
  for (int type : {0, 1, 8, 39, -1})
    EXPECT_FALSE(table.Create(type, t, a, b, ctx)) << type;
  // Only the two registered types are listed; the unknown ones made nothing.
  EXPECT_EQ(table.Types(), (std::vector<int>{7, 30}));
}

TEST(WipeTable, BuiltinsKnowNoTypeZeroOrAbove38) {
  TDIBX t(2, 2), a(2, 2), b(2, 2);
  EXPECT_TRUE(CreateWipe(1, t, a, b));
  for (int type : {0, 39, 255})
    EXPECT_FALSE(CreateWipe(type, t, a, b)) << type;
  for (int type : BuiltinWipes().Types()) {
    EXPECT_GE(type, 1);
    EXPECT_LE(type, 38);
  }
}

// Two generators with the same seed give the same sequence, each value in [0, n).
TEST(WipeRandom, SeededGeneratorIsRepeatableAndInRange) {
  SeededRandom a(5), b(5);
  for (int i = 0; i < 100; ++i) {
    const int32_t v = a(7);
    EXPECT_EQ(v, b(7));
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 7);
  }
  WipeContext ctx;
  ctx.random = [](int32_t n) { return n + 5; };  // out of range: clamped
  // A hook returning out of range is clamped to n − 1: 4 + 5 becomes 3, and 1 + 5 becomes 0.
  EXPECT_EQ(ctx.Random(4), 3);
  EXPECT_EQ(ctx.Random(1), 0);
}

// A 32-bit picture from rows of 0xRRGGBB.
std::unique_ptr<TDIBX> Pic(int w, std::vector<uint32_t> px) {
  // The height is the pixel count divided by the width, so the vector should hold whole rows.
  const int h = static_cast<int>(px.size()) / w;
  auto p = std::make_unique<TDIBX>(w, h, 32);
  for (int i = 0; i < static_cast<int>(px.size()); ++i)
    p->SetPixel(i % w, i / w, px[static_cast<size_t>(i)]);
  return p;
}

// A map value is the gray minus 255, where the gray is the rounded mean of the three channels.
// White gives 0, black −255, sum 2 gives gray 1 and −254, and sum 1 gives gray 0 and −255. The 2 x
// 2 rule repeats across the 5 x 3 map by x mod 2 and y mod 2.
TEST(WipeRuleMap, GrayIsTheRoundedMeanTiledAndInvertedWhenReversed) {
  // Sums 765, 0, 2 (2/3 rounds up to 1), 1 (1/3 rounds down to 0).
  auto rule = Pic(2, {0xFFFFFF, 0x000000, 0x010100, 0x000001});
  TWipeRuleMap m;
  m.Build(5, 3, rule.get(), false);
  const int32_t expect[3][5] = {
      {0, -255, 0, -255, 0}, {-254, -255, -254, -255, -254}, {0, -255, 0, -255, 0}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(m.At(x, y), expect[y][x]) << x << "," << y;
  // Reversed, each gray g is replaced by 255 − g before subtracting, so white gives −255 and gray
  // 1 gives 254 − 255 = −1.
  m.Build(5, 3, rule.get(), true);
  EXPECT_EQ(m.At(0, 0), -255);
  EXPECT_EQ(m.At(1, 0), 0);
  EXPECT_EQ(m.At(0, 1), -1);  // 255 - 1
  EXPECT_EQ(m.At(1, 1), 0);
  // Without a picture, every value is 0, whatever the direction.
  m.Build(3, 2, nullptr, true);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(m.At(x, y), 0);
}

TEST(WipeRuleMap, RulePicturesComeThroughTheTitlesFiles) {
  TDIBSurface s(2, 1, 24);
  s.SetPixel(0, 0, 0x808080);
  s.SetPixel(1, 0, 0x000000);
  MemoryPictureSource files;
  files.Put("rule.bmp", WriteBmp24(s));
  files.Put("empty.bmp", {});
  files.Put("junk.bmp", Bytes{'x', 'y', 'z', 'w'});
  WipeContext ctx;
  ctx.files = &files;

  auto pic = LoadRulePicture(ctx, "rule.bmp");
  ASSERT_TRUE(pic);
  // Only the low 24 bits are compared, because the loaded picture's top byte is not part of what
  // this checks.
  EXPECT_EQ(pic->GetPixel(0, 0) & 0xFFFFFF, 0x808080u);
  // An empty name, an absent file, zero bytes, and bytes that do not decode all give no picture.
  for (const char* name : {"", "missing.bmp", "empty.bmp", "junk.bmp"})
    EXPECT_FALSE(LoadRulePicture(ctx, name)) << name;
  // The file check decides, e.g. when the disc is not there.
  ctx.ensureFile = [](const std::string&) { return false; };
  // The file check is consulted even for a file the source holds, and its refusal wins.
  EXPECT_FALSE(LoadRulePicture(ctx, "rule.bmp"));
  // A default context has no file source, so nothing loads.
  EXPECT_FALSE(LoadRulePicture(WipeContext{}, "rule.bmp"));
}

}  // namespace
}  // namespace kova
