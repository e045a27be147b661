// Films in titles: films written as text, built with the title and played headless.
#include <gtest/gtest.h>

#include "app/play_title.h"

namespace kova {
namespace {

const char* kProject = "title = \"F\"\nscreen = 160 120\nstart = \"main.ksb\"\n";

// A cinema film of one 120-frame box track, and a 10-frame motion for a box.
const char* kCinemaFilm =
    "film cinema version=108 width=160 height=120\n"
    "track box\n"
    "  length=120\n"
    "  start_pos=10,10 end_pos=100,10\n"
    "  start_width=20 end_width=20 start_height=20 end_height=20\n"
    "  start_color=0x0000FF end_color=0x0000FF\n";
const char* kMotionFilm =
    "film motion version=108 width=160 height=120 relative=1 base_point=0,0\n"
    "track box\n"
    "  length=10\n"
    "  start_pos=0,0 end_pos=90,0\n"
    "  start_width=30 end_width=30 start_height=30 end_height=30\n"
    "  start_color=0x00FF00 end_color=0x00FF00\n";

TEST(FilmTitles, CinemasAndMotionsEndOnTheirFramesOnce) {
  test::TempDir dir;
  dir.Write("src/kova.kps", kProject);
  dir.Write("src/opening.kfs", kCinemaFilm);
  dir.Write("src/hop.kfs", kMotionFilm);
  dir.Write("src/cineend.kss", "Calc expr={cineEnds = cineEnds + 1}\n"
                               "Calc expr={cineAt = @UpdateCount - startAt}\n");
  dir.Write("src/hopend.kss", "Calc expr={hopEnds = hopEnds + 1}\n"
                              "Calc expr={hopAt = @UpdateCount - startAt}\n");
  dir.Write("src/main.kss",
            "VarNew name=\"cineEnds\" type=int init={0} scope=global\n"
            "VarNew name=\"hopEnds\" type=int init={0} scope=global\n"
            "VarNew name=\"cineAt\" type=int init={0} scope=global\n"
            "VarNew name=\"hopAt\" type=int init={0} scope=global\n"
            "VarNew name=\"startAt\" type=int init={@UpdateCount} scope=global\n"
            "Cinema name={\"c\"} parent={\"\"} source={\"opening.kcm\"} onplayend={\"cineend.kss\"}\n"
            "BoxNew name={\"b\"} parent={\"\"} left={0} top={60} source={\"hop.kmt\"} "
            "onplayend={\"hopend.kss\"}\n"
            "Label name=\"loop\"\n"
            "DoEvent\n"
            "Jump index=:loop\n");
  const test::TitleResult r = test::PlaySourceTitle(dir, 200, {}, test::kNoLogs, {40});
  ASSERT_EQ(r.code, 0);
  // Each end is posted once, in the update that reaches the end (the 127th of the cinema, the
  // 12th of the motion); its handler runs in the next frame.
  EXPECT_NE(r.vars.find("\"cineEnds\": 1"), std::string::npos) << r.vars;
  EXPECT_NE(r.vars.find("\"hopEnds\": 1"), std::string::npos) << r.vars;
  EXPECT_NE(r.vars.find("\"cineAt\": 127"), std::string::npos) << r.vars;
  EXPECT_NE(r.vars.find("\"hopAt\": 12"), std::string::npos) << r.vars;
  // Frame 40: the cinema's box (red) has moved right; the motion's box (green) rests at its end.
  const TDIBSurface& shot = r.screenshots.at(40);
  EXPECT_EQ(shot.NativeToRGB(shot.GetPixel(45, 15)), 0xFF0000u);  // film frame 36: x 37..56
  EXPECT_NE(shot.NativeToRGB(shot.GetPixel(15, 15)), 0xFF0000u);
  EXPECT_EQ(shot.NativeToRGB(shot.GetPixel(95, 70)), 0x00FF00u);
  EXPECT_NE(shot.NativeToRGB(shot.GetPixel(5, 70)), 0x00FF00u);
}

}  // namespace
}  // namespace kova
