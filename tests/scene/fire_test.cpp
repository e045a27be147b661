/*
 * Tests a fire effect at three levels: decay tables that turn a sum into a cell value, a
 * `FireField` grid of 8-bit cells, and the `TKovaFire` control that owns a field inside a test
 * scene. `SetUp` fills the field and draws noise from an `EffectRandom`, and each `Step` applies
 * one decay table. The control takes its noise from the scene's services and sets its field up on
 * an update. It then steps once enough frame time has gathered, draws the cells through a palette
 * and saves itself as a record. `CountingRandom` and `FireScene` give each test a fixed noise
 * source and a scene to run updates in.
 */
#include "scene/fire.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "common/effect_random.h"
#include "gfx/dibx.h"
#include "scene/box.h"
#include "scene/services.h"
#include "script/command_schema.h"
#include "test_scene.h"

namespace kova {
namespace {

// ---- Decay tables ----

struct DecayCase {
  // Printed on failure. The check reads `table[sum]` and expects `expected`.
  const char* what;
  FireDecayTable table;
  size_t sum;
  uint8_t expected;
};

// Pinned points of the tables. The same creation entries reappear in the field tests: 226 at 1016
// (4 × 254), 173 at 778 (3 × 254 + 16) and 67 at 302 (254 + 3 × 16).
TEST(FireDecay, PinnedEntries) {
  const FireDecayTable creation = FireCreationDecay();
  const DecayCase cases[] = {
      {"creation", creation, 0, 0},
      {"creation", creation, 64, 14},
      {"creation", creation, 100, 22},
      {"creation", creation, 302, 67},
      {"creation", creation, 500, 111},
      {"creation", creation, 778, 173},
      {"creation", creation, 1016, 226},
      {"power 0", FireDecayForPower(0), 1016, 185},
      {"power 128", FireDecayForPower(128), 1016, 241},
      {"power 255", FireDecayForPower(255), 747, 254},
      {"power 255", FireDecayForPower(255), 1023, 254},
  };
  for (const DecayCase& c : cases)
    EXPECT_EQ(c.table[c.sum], c.expected) << c.what << " at " << c.sum;
}

// 746 is the last sum below 254 in the strongest table. The loop checks every index from the
// threshold to the table's end.
TEST(FireDecay, TallFlamesSaturateAt254FromTheirThreshold) {
  const FireDecayTable t = FireDecayForPower(255);
  EXPECT_LT(t[746], 254);
  for (size_t s = 747; s < t.size(); ++s)
    ASSERT_EQ(t[s], 254) << s;
}

TEST(FireDecay, TablesRiseWithTheSumAndPowersOutsideTheRangeClamp) {
  for (int32_t power : {0, 64, 128, 255}) {
    const FireDecayTable t = FireDecayForPower(power);
    // Each table is non-decreasing, checked entry against entry for four powers across the whole
    // range.
    for (size_t s = 1; s < t.size(); ++s)
      ASSERT_GE(t[s], t[s - 1]) << power << " at " << s;
  }
  // Powers below 0 give the power-0 table, and powers above 255 give the power-255 table.
  EXPECT_EQ(FireDecayForPower(-40), FireDecayForPower(0));
  EXPECT_EQ(FireDecayForPower(999), FireDecayForPower(255));
  // The creation base belongs to no integer Power.
  for (int32_t power = 0; power <= 255; ++power)
    ASSERT_NE(FireDecayForPower(power), FireCreationDecay()) << power;
}

// ---- The field ----

// Counts its draws and answers a fixed value.
class CountingRandom final : public EffectRandom {
 public:
  // Every `Next` returns the same value and counts one draw. `draws` is public so tests can check
  // how many noise values a call took.
  explicit CountingRandom(uint32_t value) : value_(value) {}
  uint32_t Next() override {
    ++draws;
    return value_;
  }
  int64_t draws = 0;

 private:
  uint32_t value_;
};

// Reads row `y` from left to right through `Cell`, so a row compares as one vector.
std::vector<uint8_t> RowOf(const FireField& f, int32_t y) {
  std::vector<uint8_t> row;
  for (int32_t x = 0; x < f.Width(); ++x)
    row.push_back(f.Cell(x, y));
  return row;
}

using Row8 = std::vector<uint8_t>;
// Eight cells of 16, the value `SetUp` writes everywhere. 16 is also the picture's colour key, so
// these cells are left out of drawing.
const Row8 kEmptyRow(8, 16);

TEST(FireField, SetUpEmptiesTheFieldAndDrawsOneNoiseValuePerCell) {
  FireField f;
  CountingRandom random(0);
  ASSERT_TRUE(f.SetUp(8, 12, random));
  // One draw per cell, 8 × 12 = 96, even though set-up cells read back as 16 whatever the noise.
  EXPECT_EQ(random.draws, 8 * 12);
  EXPECT_EQ(f.Width(), 8);
  EXPECT_EQ(f.Height(), 12);
  for (int32_t y = 0; y < 12; ++y)
    EXPECT_EQ(RowOf(f, y), kEmptyRow) << y;
  EXPECT_EQ(f.Picture().ColorKey(), 16);
  EXPECT_EQ(f.Picture().BitCount(), 8);
}

TEST(FireField, OneStepWithoutNoise) {
  FireField f;
  ZeroEffectRandom zeros;
  ASSERT_TRUE(f.SetUp(8, 12, zeros));
  f.Step(FireCreationDecay());
  // After one step with zero noise, the bottom two rows are 254 and the rows above take
  // creation-table entries. 226 is the entry at 1016, 173 at 778 and 67 at 302. The edge columns
  // of rows 6 and 7 stay 16.
  const Row8 hot(8, 254);
  const std::vector<Row8> expected = {kEmptyRow,
                                      kEmptyRow,
                                      kEmptyRow,
                                      kEmptyRow,
                                      kEmptyRow,
                                      kEmptyRow,
                                      {16, 67, 67, 67, 67, 67, 67, 16},
                                      {16, 173, 173, 173, 173, 173, 173, 16},
                                      {254, 226, 226, 226, 226, 226, 226, 254},
                                      {254, 226, 226, 226, 226, 226, 226, 254},
                                      hot,
                                      hot};
  for (int32_t y = 0; y < 12; ++y)
    EXPECT_EQ(RowOf(f, y), expected[static_cast<size_t>(y)]) << y;
}

TEST(FireField, TwoStepsWithoutNoiseClimbUpToTwoRowsAStep) {
  FireField f;
  ZeroEffectRandom zeros;
  ASSERT_TRUE(f.SetUp(8, 12, zeros));
  f.Step(FireCreationDecay());
  f.Step(FireCreationDecay());
  for (int32_t y = 0; y < 4; ++y)
    EXPECT_EQ(RowOf(f, y), kEmptyRow) << y;
  // The second step lifts heat from row 6 to row 4. Columns 1 and 6 of rows 5 and 6 come out lower
  // than the inner columns. The bottom row stays 254.
  EXPECT_EQ(RowOf(f, 4), (Row8{16, 26, 26, 26, 26, 26, 26, 16}));
  EXPECT_EQ(RowOf(f, 5), (Row8{16, 61, 72, 72, 72, 72, 61, 16}));
  EXPECT_EQ(RowOf(f, 6), (Row8{16, 113, 148, 148, 148, 148, 113, 16}));
  EXPECT_EQ(RowOf(f, 7), (Row8{16, 208, 208, 208, 208, 208, 208, 16}));
  EXPECT_EQ(RowOf(f, 11), Row8(8, 254));
}

TEST(FireField, NoiseCoolsEveryWrittenCellAndTheFloorIsSixteen) {
  FireField f;
  // `Below(9)` gives 8 for this value, so every written cell loses 8.
  CountingRandom eights(0xFFFFFFFFu);  // Below(9) gives 8
  ASSERT_TRUE(f.SetUp(8, 12, eights));
  f.Step(FireCreationDecay());
  // 218 = 226 − 8, 165 = 173 − 8 and 59 = 67 − 8. Rows 5 and 0 would fall below 16 and stop at 16.
  EXPECT_EQ(RowOf(f, 9), (Row8{254, 218, 218, 218, 218, 218, 218, 254}));
  EXPECT_EQ(RowOf(f, 7), (Row8{16, 165, 165, 165, 165, 165, 165, 16}));
  EXPECT_EQ(RowOf(f, 6), (Row8{16, 59, 59, 59, 59, 59, 59, 16}));
  // 14 - 8 and 0 - 8 both end at the empty value.
  EXPECT_EQ(RowOf(f, 5), kEmptyRow);
  EXPECT_EQ(RowOf(f, 0), kEmptyRow);
}

TEST(FireField, SizesThatAreNotSimulated) {
  struct Size {
    int32_t w, h;
    bool simulated;
  };
  // Together the cases bound the simulated sizes. Width must be at least 3 and height at least 4.
  // A side of 32769 fails even with few cells, and the count may be at most 2048 × 2048 = 4194304:
  // 2048 × 2049 fails only on the count.
  const Size sizes[] = {{3, 4, true},        {2, 12, false},      {12, 3, false},
                        {0, 0, false},       {-8, 12, false},     {8, -12, false},
                        {2048, 2048, true},  {2048, 2049, false}, {INT32_MAX, INT32_MAX, false},
                        {4194304, 1, false}, {32768, 128, true},  {32769, 4, false},
                        {4, 32769, false}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    EXPECT_EQ(FireField::Simulated(s.w, s.h), s.simulated);
    FireField f;
    CountingRandom random(0);
    EXPECT_EQ(f.SetUp(s.w, s.h, random), s.simulated);
    EXPECT_EQ(f.Ready(), s.simulated);
    // `Step` is called on every field. On a field that was not set up, it draws nothing and leaves
    // `Width` at 0.
    f.Step(FireCreationDecay());
    if (!s.simulated) {
      EXPECT_EQ(random.draws, 0);
      EXPECT_EQ(f.Width(), 0);
      // A field that was not set up has no cells, so any read throws `Error`.
      EXPECT_THROW(f.Cell(0, 0), Error);
    } else {
      // After one step the bottom row of any simulated field is 254.
      EXPECT_EQ(f.Cell(1, s.h - 1), 254);
    }
  }
}

TEST(FireField, ASmallFieldKeepsBurningOverManySteps) {
  FireField f;
  // A fixed seed keeps the 200 steps repeatable. With the strongest table the bottom row still
  // reads 254 at the end, and `Steps` counts each call.
  SeededEffectRandom random(7);
  ASSERT_TRUE(f.SetUp(3, 4, random));
  // The noise scrolls over every row and column offset many times.
  for (int i = 0; i < 200; ++i)
    f.Step(FireDecayForPower(255));
  for (int32_t x = 0; x < 3; ++x)
    EXPECT_EQ(f.Cell(x, 3), 254);
  EXPECT_EQ(f.Steps(), 200);
}

// ---- The control ----

struct FireScene {
  // Each fixture has its own zero-noise source, set as the scene's effect source in the
  // constructor. Fires made here set up without cooling.
  ZeroEffectRandom zeros;
  SceneServices services;
  test::TestScene scene{64, 48};
  FireScene() {
    services.effectRandom = &zeros;
    scene.SetServices(&services);
  }
  // Creates the fire through the scene's type table and puts it on the active screen. It sets only
  // the cell counts; `Width` and `Height` derive from these and the zooms.
  TKovaFire* NewFire(int32_t w, int32_t h) {
    auto* f = dynamic_cast<TKovaFire*>(scene.CreateByType(LT_FIRE));
    EXPECT_NE(f, nullptr);
    f->SetParent(&scene.ActiveScreen());
    f->SetProp(PR_ORIGWIDTH, PropValue::Int(w));
    f->SetProp(PR_ORIGHEIGHT, PropValue::Int(h));
    return f;
  }
  // Runs updates of `ms` and gives the numbers of those that stepped (1 = the first).
  std::vector<int> SteppingUpdates(TKovaFire& f, int32_t ms, int updates) {
    // Every update in the run uses the same delta. An update counts as stepping when `Steps`
    // differs before and after it, so the list gives 1-based update numbers.
    scene.SetFrameDelta(ms);
    std::vector<int> stepped;
    for (int i = 1; i <= updates; ++i) {
      const int64_t before = f.Field().Steps();
      scene.Update();
      if (f.Field().Steps() != before) stepped.push_back(i);
    }
    return stepped;
  }
};

TEST(FireControl, CreatedByFireNewWithTheCreationTable) {
  FireScene s;
  EXPECT_TRUE(s.scene.Types().Find(LT_FIRE)->command == kCmdFireNew);
  TKovaFire* f = s.NewFire(8, 12);
  // A new fire starts with the creation table even though Power reads 0. Only a write to Power
  // switches it to `FireDecayForPower`, with the value clamped to 0..255 first.
  EXPECT_EQ(f->Decay(), FireCreationDecay());
  EXPECT_EQ(f->GetProp(PR_POWER).i, 0);
  f->SetProp(PR_POWER, PropValue::Int(300));
  EXPECT_EQ(f->GetProp(PR_POWER).i, 255);
  EXPECT_EQ(f->Decay(), FireDecayForPower(255));
  f->SetProp(PR_POWER, PropValue::Int(-1));
  EXPECT_EQ(f->GetProp(PR_POWER).i, 0);
  EXPECT_EQ(f->Decay(), FireDecayForPower(0));
}

TEST(FireControl, SizeFollowsTheCellsAndZooms) {
  FireScene s;
  TKovaFire* f = s.NewFire(64, 48);
  struct Case {
    int32_t zoomX, zoomY, width, height, readX, readY;
  };
  // Size is cells × zoom / 256, truncated. With 64 × 48 cells: zoom 512 gives 128, 128 gives 32
  // and 384 gives 72. Zoom 3 gives 64 × 3 / 256 = 0.75, so 0. Zoom 255 on 48 gives 47. Zooms below
  // 1 are stored as 1. `INT32_MAX` gives 536870911 without overflowing.
  const Case cases[] = {
      {256, 256, 64, 48, 256, 256}, {512, 256, 128, 48, 512, 256},
      {128, 384, 32, 72, 128, 384}, {0, -5, 0, 0, 1, 1},
      {3, 255, 0, 47, 3, 255},      {INT32_MAX, 256, 536870911, 48, INT32_MAX, 256}};
  for (const Case& c : cases) {
    f->SetProp(PR_ZOOMX, PropValue::Int(c.zoomX));
    f->SetProp(PR_ZOOMY, PropValue::Int(c.zoomY));
    EXPECT_EQ(f->Width(), c.width) << c.zoomX;
    EXPECT_EQ(f->Height(), c.height) << c.zoomY;
    EXPECT_EQ(f->GetProp(PR_ZOOMX).i, c.readX);
    EXPECT_EQ(f->GetProp(PR_ZOOMY).i, c.readY);
  }
  f->SetProp(PR_ZOOMX, PropValue::Int(512));
  f->SetProp(PR_ZOOMY, PropValue::Int(256));
  // Width and Height writes are ignored; the size stays cells × zoom.
  f->SetProp(PR_WIDTH, PropValue::Int(5));
  f->SetProp(PR_HEIGHT, PropValue::Int(5));
  EXPECT_EQ(f->Width(), 128);
  EXPECT_EQ(f->Height(), 48);
  f->SetProp(PR_ORIGWIDTH, PropValue::Int(10));
  EXPECT_EQ(f->Width(), 20);
  EXPECT_EQ(f->GetProp(PR_ORIGWIDTH).i, 10);
  f->SetProp(PR_ORIGWIDTH, PropValue::Int(INT32_MAX));  // twice the range: saturates
  EXPECT_EQ(f->Width(), INT32_MAX);
  // At zoom 512, `INT32_MIN` cells would overflow when doubled, and the width stops at
  // `INT32_MIN`.
  f->SetProp(PR_ORIGWIDTH, PropValue::Int(INT32_MIN));
  EXPECT_EQ(f->Width(), INT32_MIN);
}

TEST(FireControl, StepCadence) {
  struct Case {
    int32_t ms;
    int updates;
    std::vector<int> stepped;  // counted from the first update after the set-up
  };
  // A step needs 40 ms of gathered time, and what is left over is kept. At 16 ms: 16, 32, 48 steps
  // at update 3 (8 kept), 24, 40 steps at 5 (0 kept), then 8 and 10 the same way. At 39 ms, update
  // 1 gathers only 39, which shows the set-up update adds no time.
  const Case cases[] = {{16, 10, {3, 5, 8, 10}},
                        {100, 4, {1, 2, 3, 4}},
                        {40, 3, {1, 2, 3}},
                        {39, 4, {2, 3, 4}},
                        {0, 5, {}},
                        {5000, 3, {1, 2, 3}}};
  for (const Case& c : cases) {
    FireScene s;
    TKovaFire* f = s.NewFire(8, 12);
    s.scene.SetFrameDelta(c.ms);
    // This first update only sets the field up, so `Steps` is still 0 afterwards.
    s.scene.Update();  // sets up, no step
    EXPECT_TRUE(f->Field().Ready());
    EXPECT_EQ(f->Field().Steps(), 0);
    EXPECT_EQ(s.SteppingUpdates(*f, c.ms, c.updates), c.stepped) << c.ms;
  }
}

TEST(FireControl, PausesHoldTheFlameAndItsTime) {
  for (int code : {PR_PAUSED, PR_ANIPAUSED}) {
    SCOPED_TRACE(code);
    FireScene s;
    TKovaFire* f = s.NewFire(8, 12);
    s.scene.Update();
    EXPECT_TRUE(f->GetProp(PR_PLAYING).b);
    // 24 ms gathered, below 40, so no step yet.
    EXPECT_EQ(s.SteppingUpdates(*f, 24, 1), std::vector<int>{});
    f->SetProp(code, PropValue::Bool(true));
    EXPECT_FALSE(f->GetProp(PR_PLAYING).b);
    EXPECT_EQ(s.SteppingUpdates(*f, 40, 3), std::vector<int>{});
    // Paused time was not collected: the 24 ms from before need 16 more.
    f->SetProp(code, PropValue::Bool(false));
    EXPECT_TRUE(f->GetProp(PR_PLAYING).b);
    // 24 + 15 = 39 does not step at update 1. 39 + 15 = 54 steps at update 2.
    EXPECT_EQ(s.SteppingUpdates(*f, 15, 2), std::vector<int>{2});
  }
}

TEST(FireControl, ChangingTheSizeSetsTheFieldUpAgain) {
  FireScene s;
  TKovaFire* f = s.NewFire(8, 12);
  s.scene.Update();
  s.SteppingUpdates(*f, 40, 2);
  // 208 is row 7 after two steps, the same as `FireField` gives directly.
  EXPECT_EQ(f->Field().Cell(3, 7), 208);
  // Writing an unchanged cell count keeps the running field.
  f->SetProp(PR_ORIGHEIGHT, PropValue::Int(12));  // unchanged: nothing happens
  s.SteppingUpdates(*f, 0, 1);
  EXPECT_EQ(f->Field().Cell(3, 7), 208);
  f->SetProp(PR_ORIGWIDTH, PropValue::Int(10));
  // A changed cell count sets the field up again on the next update. That update does no step, and
  // every cell reads 16.
  EXPECT_EQ(s.SteppingUpdates(*f, 40, 1), std::vector<int>{});  // this update sets up
  EXPECT_EQ(f->Field().Width(), 10);
  EXPECT_EQ(f->Field().Cell(3, 7), 16);
  EXPECT_EQ(f->Field().Cell(3, 11), 16);
  EXPECT_EQ(s.SteppingUpdates(*f, 40, 1), std::vector<int>{1});
  // A size that is not simulated stops the flame without failing.
  f->SetProp(PR_ORIGHEIGHT, PropValue::Int(3));
  EXPECT_EQ(s.SteppingUpdates(*f, 40, 3), std::vector<int>{});
  EXPECT_FALSE(f->Field().Ready());
}

TEST(FireControl, NoiseComesFromTheScenesEffectSource) {
  FireScene s;
  CountingRandom eights(0xFFFFFFFFu);
  s.services.effectRandom = &eights;
  TKovaFire* f = s.NewFire(8, 12);
  s.scene.Update();
  // Set-up takes one value per cell of the 8 × 12 field from the source installed in the services.
  EXPECT_EQ(eights.draws, 96);
  s.SteppingUpdates(*f, 40, 1);
  // 218 = 226 − 8, the same cooling `FireField` shows with this source.
  EXPECT_EQ(f->Field().Cell(3, 9), 218);
}

// ---- Drawing ----

uint32_t AddedOverBlack(uint32_t colour) {
  // Models an additive draw at strength 255 over black: each of the low three channels becomes c ×
  // 255 / 256, truncated. For palette entry 254 (0xFFE5AD): 255 → 254 (0xFE), 229 → 228 (0xE4),
  // 173 → 172 (0xAC), which gives 0xFEE4AC.
  uint32_t out = 0;
  for (int shift : {0, 8, 16})
    out |= (((colour >> shift) & 0xFF) * 255 / 256) << shift;
  return out;
}

TEST(FireDraw, PaletteEntriesAddedAtStrength255) {
  EXPECT_EQ(FirePalette32()[0], 0x000000u);
  EXPECT_EQ(FirePalette32()[254], 0xFFE5ADu);
  EXPECT_EQ(FirePalette32()[255], 0xFFE6AFu);
  FireScene s;
  TKovaFire* f = s.NewFire(8, 12);
  f->SetLeft(4);
  f->SetTop(2);
  s.scene.Update();
  s.SteppingUpdates(*f, 40, 1);
  // 32 × 32 target at 32 bits, cleared to black, so each drawn pixel reads as its `AddedOverBlack`
  // value.
  TDIBX target(32, 32, 32);
  target.Fill(0x000000);
  target.SetPixel(4 + 3, 2 + 0, 0x123456);  // under an empty cell: left alone
  f->Draw(target);
  // Cell (0, 11) is 254, so this pixel is `AddedOverBlack` of palette entry 254.
  EXPECT_EQ(target.GetPixel(4 + 0, 2 + 11), 0xFEE4ACu);
  EXPECT_EQ(target.GetPixel(4 + 3, 2 + 7), AddedOverBlack(FirePalette32()[173]));
  EXPECT_EQ(target.GetPixel(4 + 3, 2 + 6), AddedOverBlack(FirePalette32()[67]));
  EXPECT_EQ(target.GetPixel(4 + 3, 2 + 0), 0x123456u);
  // Cell (0, 7) is 16 and is not drawn.
  EXPECT_EQ(target.GetPixel(4 + 0, 2 + 7), 0x000000u);
  EXPECT_EQ(target.GetPixel(4 + 8, 2 + 11), 0x000000u);  // right of the fire
  EXPECT_EQ(target.GetPixel(3, 2 + 11), 0x000000u);
}

TEST(FireDraw, ZoomedFireStretchesOverItsRectangle) {
  FireScene s;
  TKovaFire* f = s.NewFire(8, 12);
  f->SetProp(PR_ZOOMX, PropValue::Int(512));
  s.scene.Update();
  s.SteppingUpdates(*f, 40, 1);
  TDIBX target(32, 32, 32);
  target.Fill(0x000000);
  f->Draw(target);
  // Zoom 512 makes each cell 2 pixels wide, so the 8 cells cover x = 0..15 and x = 16 is past the
  // fire.
  EXPECT_EQ(target.GetPixel(0, 11), 0xFEE4ACu);
  EXPECT_EQ(target.GetPixel(15, 11), 0xFEE4ACu);
  EXPECT_EQ(target.GetPixel(16, 11), 0x000000u);
  // Pixel 2 is cell 1 of row 7 (173). Pixel 1 is still cell 0, which is 16.
  EXPECT_EQ(target.GetPixel(2, 7), AddedOverBlack(FirePalette32()[173]));
  EXPECT_EQ(target.GetPixel(1, 7), 0x000000u);  // cell 0 of row 7 is empty
  // Row 12 is below the 12-row fire at zoom 256.
  EXPECT_EQ(target.GetPixel(2, 12), 0x000000u);
}

TEST(FireDraw, HugeZoomedFireFarOffScreenDrawsOnlyWhatShows) {
  FireScene s;
  TKovaFire* f = s.NewFire(8, 12);
  // Zoom 1 << 24 is 65536 × 256, giving cells 65536 pixels wide. Zoom 1 << 20 gives cells 4096
  // pixels high.
  f->SetProp(PR_ZOOMX, PropValue::Int(1 << 24));
  f->SetProp(PR_ZOOMY, PropValue::Int(1 << 20));
  f->SetLeft(-100000);
  f->SetTop(-20000);
  s.scene.Update();
  s.SteppingUpdates(*f, 40, 1);
  TDIBX target(16, 16, 32);
  target.Fill(0x000000);
  f->Draw(target);
  // Each cell is 65536 x 4096 pixels; the target shows the inside of cell (0, 4), which is
  // still empty after one step.
  EXPECT_EQ(target.GetPixel(0, 0), 0x000000u);
  // Target row 0 now lies 45056 = 11 × 4096 pixels into the fire, so all 16 target rows fall in
  // row 11, which is 254.
  f->SetTop(-11 * 4096);
  target.Fill(0x000000);
  f->Draw(target);
  EXPECT_EQ(target.GetPixel(15, 15), 0xFEE4ACu);
}

TEST(FireDraw, FiresTooSmallToSimulateStillDrawTheirChildren) {
  FireScene s;
  // 2 × 2 cells is below the simulated minimum, so the field never becomes ready. Drawing still
  // reaches the child box.
  TKovaFire* f = s.NewFire(2, 2);
  auto* child = s.scene.Make<TKovaBox>();
  child->SetParent(f);
  child->SetBounds(0, 0, 2, 2);
  child->SetColor(0xFFFFFF);
  s.scene.Update();
  s.SteppingUpdates(*f, 40, 2);
  EXPECT_FALSE(f->Field().Ready());
  TDIBX target(4, 4, 32);
  target.Fill(0x000000);
  f->Draw(target);
  EXPECT_EQ(target.GetPixel(1, 1), 0xFFFFFFu);
  // (3, 3) is outside the 2 × 2 fire and its child.
  EXPECT_EQ(target.GetPixel(3, 3), 0x000000u);
}

// ---- Saved records ----

Bytes Record(const TKovaObject& o) {
  // Serialises one object on its own, so two objects' records can be compared byte for byte.
  ByteWriter w;
  o.SaveToStream(w);
  return w.Take();
}

TEST(FireRecord, RoundTripsByteForByte) {
  FireScene s;
  TKovaFire* f = s.NewFire(40, 30);
  f->SetName("flame");
  f->SetProp(PR_POWER, PropValue::Int(200));
  f->SetProp(PR_ZOOMX, PropValue::Int(384));
  f->SetProp(PR_ZOOMY, PropValue::Int(640));
  f->SetProp(PR_PAUSED, PropValue::Bool(true));
  f->SetProp(PR_ONIDLE, PropValue::Str("idle\x82\xa0.ksb"));
  auto* child = s.scene.Make<TKovaBox>();
  child->SetParent(f);
  child->SetName("ember");
  s.scene.Update();
  // The fire is paused, so this update does not set its field up.
  const Bytes saved = test::SaveScene(s.scene);

  FireScene t;
  test::LoadScene(t.scene, saved);
  auto* g = dynamic_cast<TKovaFire*>(t.scene.FindObjectByName("flame"));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(test::SaveScene(t.scene), saved);
  EXPECT_EQ(Record(*g), Record(*f));
  EXPECT_EQ(g->GetProp(PR_POWER).i, 200);
  EXPECT_EQ(g->Decay(), FireDecayForPower(200));
  EXPECT_EQ(g->GetProp(PR_ORIGWIDTH).i, 40);
  EXPECT_EQ(g->GetProp(PR_ORIGHEIGHT).i, 30);
  // 40 × 384 / 256 = 60 and 30 × 640 / 256 = 75.
  EXPECT_EQ(g->Width(), 60);
  EXPECT_EQ(g->Height(), 75);
  EXPECT_TRUE(g->GetProp(PR_PAUSED).b);
  EXPECT_EQ(g->GetProp(PR_ONIDLE).s, "idle\x82\xa0.ksb");
  ASSERT_EQ(g->Children().size(), 1u);
  // The field is not saved: the loaded fire sets up on its first update.
  EXPECT_FALSE(g->Field().Ready());
  // Unpausing lets the next update set the field up at the loaded 40 cells.
  g->SetProp(PR_PAUSED, PropValue::Bool(false));
  t.scene.Update();
  EXPECT_EQ(g->Field().Width(), 40);
}

// A control record as version 103 wrote it.
void Control103(ByteWriter& w, const std::string& name, Rect r) {
  WriteSceneString(w, name);
  w.I32(0);  // priority
  // Left, top, width, height, then two zeros.
  for (int32_t v : {r.left, r.top, r.Width(), r.Height(), 0, 0})
    w.I32(v);
  w.U8(0);  // PosZoomed
  w.U8(1);  // Visible
  w.I32(0);
  for (int32_t v : {0, 0, 1, 1})
    w.I32(v);
  w.U8(0);  // IgnoreMouse
  WriteSceneString(w, "");
  for (int i = 0; i < 9; ++i)
    WriteSceneString(w, "");
  w.I32(0);  // children
}

TEST(FireRecord, Version103HasNoIdleHandlerPausedFlagOrZoomY) {
  ByteWriter w;
  Control103(w, "old", {5, 6, 105, 66});
  // These four fields follow the control record, in this order: Power, cell width, cell height,
  // ZoomX.
  w.I32(-20);  // Power, clamped by its setter
  w.I32(50);
  w.I32(60);
  w.I32(0);  // ZoomX, made 1 by its setter
  const Bytes data = w.Take();
  FireScene s;
  TKovaFire f(&s.scene);
  // ZoomY is not in a version 103 record, so the value set before loading survives.
  f.SetProp(PR_ZOOMY, PropValue::Int(512));
  ByteReader r(std::span<const uint8_t>(data), "old.dat");
  f.LoadFromStream(r, 103, 0);
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(f.GetProp(PR_POWER).i, 0);
  EXPECT_EQ(f.Decay(), FireDecayForPower(0));
  EXPECT_EQ(f.OrigWidth(), 50);
  EXPECT_EQ(f.OrigHeight(), 60);
  EXPECT_EQ(f.GetProp(PR_ZOOMX).i, 1);
  EXPECT_EQ(f.GetProp(PR_ZOOMY).i, 512);
  // 50 × 1 / 256 = 0 and 60 × 512 / 256 = 120.
  EXPECT_EQ(f.Width(), 0);
  EXPECT_EQ(f.Height(), 120);
  EXPECT_EQ(f.GetProp(PR_ONIDLE).s, "");
  EXPECT_FALSE(f.GetProp(PR_PAUSED).b);

  ByteReader at104(std::span<const uint8_t>(data), "old.dat");
  TKovaFire g(&s.scene);
  // Read as version 104, the same bytes fail with `FormatError`.
  EXPECT_THROW(g.LoadFromStream(at104, 104, 0), FormatError);
}

TEST(FireRecord, TruncatedRecordsFailWithTheirOffset) {
  FireScene s;
  TKovaFire* f = s.NewFire(8, 12);
  const Bytes full = Record(*f);
  // Cuts of 1, 4, 9 and 20 bytes from the end. Each must throw rather than load, and the message
  // must name the reader's source.
  for (size_t cut : {full.size() - 1, full.size() - 4, full.size() - 9, full.size() - 20}) {
    const Bytes part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    ByteReader r(std::span<const uint8_t>(part), "cut.dat");
    TKovaFire g(&s.scene);
    try {
      g.LoadFromStream(r, kSceneDataVersion, 0);
      ADD_FAILURE() << "loaded a record cut at " << cut;
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find("cut.dat"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace kova
