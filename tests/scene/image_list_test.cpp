// Frame lists: loading through the cache, release, frame timing, brightness copies.
#include <gtest/gtest.h>

#include "gfx/dibx.h"
#include "scene/image_list.h"
#include "scene/pictures.h"

namespace kova {
namespace {

struct ImageList : ::testing::Test {
  MemoryPictureSource files;
  TVellCollection cache{&files};
  TKovaImageList list;
  int owner = 0, made = 0;
  // A new file each time: the cache keeps what it loaded under a name.
  void Use(const std::vector<int32_t>& delays) {
    const std::string name = made++ ? "a" + std::to_string(made) + ".vel" : "a.vel";
    files.Put(name, test::NumberedVel(4, 3, delays));
    ASSERT_TRUE(list.Load(&owner, cache, name, false));
  }
};

TEST_F(ImageList, LoadsFramesAndReleasesThemToTheCache) {
  Use({100, 0, 30});
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Width(), 4);
  EXPECT_EQ(list.Height(), 3);
  EXPECT_EQ(list.Surface(1).GetPixel(0, 0), 0x200000u);
  EXPECT_EQ(list.Delay(0), 100);
  EXPECT_EQ(list.Delay(1), 1);  // below 1 ms counts as 1
  EXPECT_EQ(list.Key(0), -1);
  EXPECT_EQ(list.Index(), -1);
  TVellItem* item = cache.Find("a.vel");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->users.size(), 1u);
  list.Clear();
  EXPECT_TRUE(list.Empty());
  EXPECT_TRUE(item->users.empty());
  EXPECT_EQ(cache.Idle().size(), 1u);
}

TEST_F(ImageList, DamagedPictureGivesAnEmptyList) {
  Bytes bad = test::NumberedVel(4, 3, {100});
  bad.resize(bad.size() / 2);
  files.Put("bad.vel", bad);
  EXPECT_FALSE(list.Load(&owner, cache, "bad.vel", false));
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.Width(), 0);
  // The list stays usable.
  Use({10});
  EXPECT_EQ(list.Count(), 1);
}

// Steps of 16 ms: the frame shown before each step and whether the step changed it.
struct Timing {
  const char* what;
  std::vector<int32_t> delays;
  std::vector<int> shown;  // index after each 16 ms step
};

TEST_F(ImageList, AdvanceAtSixteenMillisecondSteps) {
  const Timing cases[] = {
      // 20 ms: after 16 ms 4 left; after 32 ms -12: next frame, no overshoot carried with two
      // frames, so frame 1 shows its full 40 ms from there.
      {"two frames restart their time", {20, 40}, {0, 1, 1, 1, 0, 0, 1}},
      // With three frames the overshoot carries: 20 -> -12 + 40 = 28 -> 12 -> -4 + 10 = 6 ->
      // -10 + 20 (back at 0: restarted) = 20.
      {"longer lists carry the overshoot", {20, 40, 10}, {0, 1, 1, 2, 0, 0, 1}},
      // Frames of 1 ms are passed over within one step.
      {"short frames are skipped in one step", {1, 1, 1, 50}, {3, 3, 3, 0, 3, 3, 3}},
  };
  for (const Timing& c : cases) {
    Use(c.delays);
    list.SetIndex(0);
    std::vector<int> shown;
    for (size_t i = 0; i < c.shown.size(); ++i) {
      list.Advance(16);
      shown.push_back(list.Index());
    }
    EXPECT_EQ(shown, c.shown) << c.what;
  }
}

TEST_F(ImageList, HugeStepsStayBoundedAndReportChanges) {
  Use({5, 5, 5, 5});
  list.SetIndex(0);
  // One pass at most: back at frame 0, whose time starts afresh; the rest is not owed.
  EXPECT_TRUE(list.Advance(2000000000));
  EXPECT_EQ(list.Index(), 0);
  EXPECT_EQ(list.MsLeft(), 5);
  EXPECT_TRUE(list.Advance(5));
  EXPECT_EQ(list.Index(), 1);
  Use({50});
  list.SetIndex(0);
  EXPECT_FALSE(list.Advance(100));  // a single frame never changes
  EXPECT_EQ(list.Index(), 0);
  list.SetIndex(7);
  EXPECT_EQ(list.Index(), -1);
  EXPECT_FALSE(list.Advance(16));
}

TEST_F(ImageList, BrightnessCopiesSaturateAndKeepTheOriginalKeyPositions) {
  // Key 0x000000 at (0, 0); (1, 0) is 0x101010 and darkens exactly onto the key colour; (2, 0)
  // is bright and saturates upwards.
  files.Put("k.vel", test::MakeVel(3, 1, {10}, 0xF0F0F0, [](TVellFrame& f, int) {
              f.picture.SetPixel(0, 0, 0x000000);
              f.picture.SetPixel(1, 0, 0x101010);
              f.transparentValue = 0x000000;
            }));
  ASSERT_TRUE(list.Load(&owner, cache, "k.vel", false));
  ASSERT_EQ(list.Key(0), 0);
  ASSERT_EQ(list.Mask(0), nullptr);
  list.SetBrightness(-0x10);
  const TDIBX& dark = list.Surface(0);
  EXPECT_EQ(dark.GetPixel(1, 0), 0u);
  EXPECT_EQ(dark.GetPixel(2, 0), 0xE0E0E0u);
  EXPECT_EQ(list.Key(0), -1);
  const TDIBX* m = list.Mask(0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetPixel(0, 0), 0u);    // the key pixel stays transparent
  EXPECT_EQ(m->GetPixel(1, 0), 255u);  // saturated into the key colour, still visible
  list.SetBrightness(1000);            // clamped to 255
  EXPECT_EQ(list.Brightness(), 255);
  EXPECT_EQ(list.Surface(0).GetPixel(1, 0), 0xFFFFFFu);
  list.SetBrightness(0x20);
  EXPECT_EQ(list.Surface(0).GetPixel(1, 0), 0x303030u);
  EXPECT_EQ(list.Surface(0).GetPixel(2, 0), 0xFFFFFFu);
  // The cached frame is untouched, and brightness 0 shows it again.
  list.SetBrightness(-300);
  EXPECT_EQ(list.Brightness(), -255);
  list.SetBrightness(0);
  EXPECT_EQ(list.Surface(0).GetPixel(1, 0), 0x101010u);
  EXPECT_EQ(list.Key(0), 0);
  EXPECT_EQ(list.Mask(0), nullptr);
}

TEST_F(ImageList, CopiesAreRemadeAfterARelease) {
  Use({10, 10});
  list.SetBrightness(0x10);
  list.SetIndex(1);
  EXPECT_EQ(list.Surface(1).GetPixel(0, 0), 0x301010u);
  list.ReleaseCopies();
  list.RestoreCopies();
  EXPECT_EQ(list.Surface(1).GetPixel(0, 0), 0x301010u);
}

}  // namespace
}  // namespace kova
