// Every registered transition type, whatever family it comes from: tiny and full screens,
// durations 0 and 1, extreme parameters; a finished step must leave the target untouched.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "gfx/wipe.h"

namespace kova {
namespace {

// Compares over a's size only, so both pictures must be at least that large; every caller passes
// pictures built from one Screens of a single size.
bool SamePixels(const TDIBX& a, const TDIBX& b) {
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
  return true;
}

// Each pixel gets a pattern mixed from the seed and its position, masked to 24 bits so the top
// byte is zero and the three seeds give the pictures different contents.
void Paint(TDIBX& b, uint32_t seed) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      b.SetPixel(x, y, (seed * 2654435761u + static_cast<uint32_t>(x * 7919 + y * 104729)) &
                           0xFFFFFF);
}

struct Screens {
  TDIBX target, out, in, before;
  // The before picture is left unpainted; the tests copy target into it just before a step, so any
  // write by that step shows as a difference.
  Screens(int w, int h) : target(w, h), out(w, h), in(w, h), before(w, h) {
    Paint(out, 1);
    Paint(in, 2);
    Paint(target, 3);
  }
};

// For each type, size, duration 0 or 1 and direction, the step at t = 0 must report unfinished and
// name the whole target as updated; the steps at t = 1, 2 and INT32_MAX must report finished and
// leave the target exactly as it was.
TEST(EveryWipe, SurvivesTinyAndFullScreensAndShortDurations) {
  const std::vector<int> types = BuiltinWipes().Types();
  ASSERT_FALSE(types.empty());
  const std::pair<int, int> sizes[] = {{1, 1}, {7, 5}, {640, 480}};
  for (int type : types)
    for (auto [w, h] : sizes)
      for (int32_t d : {0, 1})
        for (uint8_t reverse : {0, 1}) {
          SCOPED_TRACE("type " + std::to_string(type) + " " + std::to_string(w) + "x" +
                       std::to_string(h) + " D=" + std::to_string(d) +
                       (reverse ? " reversed" : ""));
          Screens s(w, h);
          WipeContext ctx;
          ctx.screenWidth = w;
          ctx.screenHeight = h;
          auto wipe = CreateWipe(type, s.target, s.out, s.in, ctx);
          ASSERT_TRUE(wipe);
          wipe->duration = d;
          wipe->SetReverse(reverse);
          // Progress is set before Prepare so the first Step sees a clean start at t = 0.
          wipe->progress = 0;
          wipe->Prepare();
          // Duration 0 counts as 1 ms: both draw their only frame at t = 0.
          EXPECT_FALSE(wipe->Step());
          EXPECT_EQ(wipe->UpdateRect(), s.target.Bounds());
          for (int32_t t : {1, 2, INT32_MAX}) {
            // Copied before each step so that step alone is judged, not the earlier frame.
            s.before.Assign(s.target);
            wipe->progress = t;
            EXPECT_TRUE(wipe->Step());
            EXPECT_TRUE(SamePixels(s.target, s.before)) << "t=" << t;
          }
        }
}

// Every pair of the eight values goes into parameters 0 and 1, 64 pairs per type. With duration
// INT32_MAX, no progress checked here reaches the end, so each Step must report unfinished without
// overflowing on the extreme values.
TEST(EveryWipe, SurvivesExtremeParametersAndProgress) {
  const int32_t values[] = {INT32_MIN, -1, 0, 1, 2, 3, 17, INT32_MAX};
  for (int type : BuiltinWipes().Types())
    for (int32_t p0 : values)
      for (int32_t p1 : values) {
        SCOPED_TRACE("type " + std::to_string(type) + " p0=" + std::to_string(p0) +
                     " p1=" + std::to_string(p1));
        Screens s(7, 5);
        auto wipe = CreateWipe(type, s.target, s.out, s.in);
        ASSERT_TRUE(wipe);
        wipe->duration = INT32_MAX;
        // The low bit of p0 picks the direction: INT32_MIN, 0, 2 and INT32_MAX... give 0 or 1
        // alternately, so both directions appear across the values.
        wipe->SetReverse(static_cast<uint8_t>(p0 & 1));
        wipe->SetParameter(0, p0);
        wipe->SetParameter(1, p1);
        wipe->Prepare();
        for (int32_t t : {0, 1, INT32_MAX / 2, INT32_MAX - 1})
{
          wipe->progress = t;
          EXPECT_FALSE(wipe->Step()) << "t=" << t;
        }
      }
}

}  // namespace
}  // namespace kova
