// Where the title's picture goes in a window or on a display, with which filter, and how a
// pointer in the window finds its title pixel again.
#include "platform/window_scaling.h"

#include <gtest/gtest.h>

namespace kova {
namespace {

TEST(WindowScaling, AutoScaleIsTheLargestWholeMultipleInNinetyPercent) {
  struct Case {
    int32_t w, h, chrome;
    Rect usable;
    int32_t scale;
  };
  const Case cases[] = {
      {640, 480, 22, {0, 0, 1920, 1080}, 1},   // 2x would be 960 + 22 rows > 972
      {640, 480, 22, {0, 0, 2560, 1440}, 2},   // 1296 rows of room
      {640, 480, 22, {0, 0, 3840, 2160}, 4},   // 1944 - 22 = 1922 rows: 4 x 480
      {320, 240, 22, {0, 0, 800, 600}, 2},     // the test server's screen
      {800, 600, 22, {0, 0, 800, 600}, 1},     // too large: never below 1
      {640, 480, 22, {0, 0, 0, 0}, 1},         // no display known
      {0, 480, 22, {0, 0, 1920, 1080}, 1},     // no picture
      {16, 16, 0, {0, 0, 16000, 16000}, 16},   // never beyond 16
      {640, 480, 22, {100, 50, 2660, 1490}, 2},  // a usable area off the origin
  };
  for (const Case& c : cases)
    EXPECT_EQ(AutoScale(c.w, c.h, c.chrome, c.usable), c.scale)
        << c.w << "x" << c.h << " in " << c.usable.Width() << "x" << c.usable.Height();
}

TEST(WindowScaling, FitKeepsTheProportionsCentredWithBorders) {
  struct Case {
    Rect area;
    bool whole;
    Rect fit;
  };
  const Case cases[] = {
      {{0, 22, 640, 502}, false, {0, 22, 640, 502}},     // exactly twice
      {{0, 22, 1000, 502}, false, {180, 22, 820, 502}},  // wider: borders left and right
      {{0, 22, 640, 700}, false, {0, 121, 640, 601}},    // taller: borders above and below
      {{0, 22, 800, 400}, false, {148, 22, 652, 400}},   // 1.575 times
      {{0, 0, 1920, 1080}, true, {320, 60, 1600, 1020}}, // whole multiples: 4 times
      {{0, 0, 1920, 1080}, false, {240, 0, 1680, 1080}}, // any size: 4.5 times
      {{0, 0, 200, 100}, true, {33, 0, 166, 100}},       // smaller than once: no whole multiple
      {{5, 5, 5, 5}, false, {5, 5, 5, 5}},               // no room at all
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitPicture(320, 240, c.area, c.whole), c.fit)
        << c.area.left << "," << c.area.top << " " << c.area.Width() << "x" << c.area.Height();
}

TEST(WindowScaling, NearestForWholeMultiplesUnlessAFilterIsNamed) {
  EXPECT_TRUE(UsesNearest(ScaleFilter::kAuto, 320, 240, {0, 22, 640, 502}));
  EXPECT_TRUE(UsesNearest(ScaleFilter::kAuto, 320, 240, {0, 0, 320, 240}));
  EXPECT_FALSE(UsesNearest(ScaleFilter::kAuto, 320, 240, {0, 0, 504, 378}));
  EXPECT_FALSE(UsesNearest(ScaleFilter::kAuto, 320, 240, {0, 0, 640, 720}))
      << "whole in each direction but not the same multiple";
  EXPECT_TRUE(UsesNearest(ScaleFilter::kNearest, 320, 240, {0, 0, 504, 378}));
  EXPECT_FALSE(UsesNearest(ScaleFilter::kLinear, 320, 240, {0, 22, 640, 502}));
}

TEST(WindowScaling, PointerPixelsMapToTitlePixelsAndBack) {
  const Rect targets[] = {{0, 22, 640, 502}, {148, 22, 652, 400}, {0, 22, 320, 262},
                          {240, 0, 1680, 1080}};
  for (const Rect& t : targets)
    for (const Point p : {Point{0, 0}, Point{5, 7}, Point{160, 120}, Point{319, 239}}) {
      const Point w = TitleToWindow(p, 320, 240, t);
      EXPECT_TRUE(t.Contains(w.x, w.y));
      EXPECT_EQ(WindowToTitle(w, 320, 240, t), p) << t.left << "," << t.top;
    }
  // Above the picture (the dock) lies above the title's screen, as it always has.
  EXPECT_LT(WindowToTitle({10, 0}, 320, 240, {0, 22, 640, 502}).y, 0);
  EXPECT_EQ(WindowToTitle({639, 501}, 320, 240, {0, 22, 640, 502}), (Point{319, 239}));
}

}  // namespace
}  // namespace kova
