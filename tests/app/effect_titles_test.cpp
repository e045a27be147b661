// Effects in titles: emitters whose spawn points are script expressions, particles animated by a
// motion film, a wave, all played headless; the same seed repeats a run to the pixel.
#include <gtest/gtest.h>

#include "app/play_title.h"

namespace kova {
namespace {

const char* kProject = "title = \"E\"\nscreen = 160 120\nstart = \"main.ksb\"\n";

// Each particle of the second emitter plays this film from its own start: a red dot growing to
// three times its size over half a second.
const char* kGrow =
    "film motion version=108 width=160 height=120 relative=1 base_point=0,0\n"
    "track picture\n"
    "  length=30\n"
    "  source=\"red.vel\"\n"
    "  start_zoom_x=1 end_zoom_x=3 start_zoom_y=1 end_zoom_y=3\n";

const char* kMain =
    "WaveNew name={\"lake\"} left={0} top={0} width={160} height={120} amp={3} wavelen={40}\n"
    // Snow over the whole screen, a flake every 20 ms somewhere along the top.
    "ParticleNew name={\"snow\"} parent={\"lake\"} width={160} height={120} source={\"white.vel\"} "
    "partmotion={1} param1={0.5} param2={4} param3={8} appearx={Random(160)} appeary={0} "
    "delay={20} index={2000}\n"
    // Dots that grow by their motion, rising in an arc from the bottom.
    "ParticleNew name={\"dots\"} width={160} height={120} source={\"grow.kmt\"} partmotion={3} "
    "param1={0.01} param2={0} param3={1} appearx={20 + Random(60)} appeary={110} delay={100}\n"
    "Label name=\"loop\"\n"
    "DoEvent\n"
    "Jump index=:loop\n";

Bytes Dot(uint32_t rgb) {
  TDIBSurface pic(2, 2, 24);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 2; ++x)
      pic.SetPixel(x, y, rgb);
  return WritePng(pic);
}

void WriteTitle(const test::TempDir& dir) {
  dir.Write("src/kova.kps", kProject);
  dir.Write("src/white.png", Dot(0xFFFFFF));
  dir.Write("src/red.png", Dot(0xFF0000));
  dir.Write("src/grow.kfs", kGrow);
  dir.Write("src/main.kss", kMain);
}

int Count(const TDIBSurface& s, uint32_t rgb) {
  int n = 0;
  for (int32_t y = 0; y < s.Height(); ++y)
    for (int32_t x = 0; x < s.Width(); ++x)
      n += s.NativeToRGB(s.GetPixel(x, y)) == rgb;
  return n;
}

TEST(EffectTitles, SeededRunsRepeatToThePixel) {
  const auto play = [](std::optional<uint32_t> seed) {
    test::TempDir dir;
    WriteTitle(dir);
    test::TitleResult r =
        test::PlaySourceTitle(dir, 60, {}, test::kNoLogs, {60}, seed);
    EXPECT_EQ(r.code, 0);
    return std::move(r.screenshots.at(60));
  };
  const TDIBSurface first = play(std::nullopt), again = play(0u), other = play(12345u);
  // The warm-up has spread snow over the screen already; the dots have grown beyond 2 x 2.
  EXPECT_GT(Count(first, 0xFFFFFF), 40);
  EXPECT_GT(Count(first, 0xFF0000), 4 * 4);
  EXPECT_EQ(first.Data(), again.Data()) << "headless runs default to seed 0";
  EXPECT_NE(first.Data(), other.Data()) << "another seed places the flakes elsewhere";
}

}  // namespace
}  // namespace kova
