// A title with a map image written in the source form, played headless with scripted input: the
// event log, the selection variables the script copies and the screenshots are the result.
#include <gtest/gtest.h>

#include <sstream>

#include "app/play_title.h"
#include "gfx/codecs.h"
#include "gfx/vel.h"
#include "scene/map_regions.h"

namespace kova {
namespace {

// Screen pixels, 0x00RRGGBB.
constexpr uint32_t kBase = 0x0000FF, kHover = 0x00FF00, kUnder = 0x808080;
constexpr int32_t kLeft = 10, kTop = 5;

Bytes PictureOf(uint32_t colour) {
  TVellFrameList list;
  TVellFrame& f = list.AddFrame();
  f.picture.SetSize(40, 30, 24);
  f.picture.FillRect(f.picture.Bounds(), colour);
  return list.SaveToBytes(0, 70);
}

// A rectangle, an ellipse, a pentagram (self-intersecting; its centre lies inside by the
// non-zero winding rule only) and a later rectangle overlapping the first.
Bytes MapFile() {
  const MapRegion star =
      MapRegion::Polygon("star", {{11, 13}, {16, 27}, {3, 19}, {19, 19}, {6, 27}});
  const std::vector<MapRegion> regions = {
      MapRegion::Box("rect", MapRegion::kRectangle, 2, 2, 11, 11),
      MapRegion::Box("oval", MapRegion::kEllipse, 20, 2, 37, 13), star,
      MapRegion::Box("late", MapRegion::kRectangle, 8, 8, 16, 12)};
  return WriteMapFile(regions);
}

struct Played {
  std::vector<std::string> events;
  std::string vars;
  test::TempDir dir;
  uint32_t Pixel(int64_t shot, int32_t x, int32_t y) const {
    const std::filesystem::path png = test::ShotPath(dir, shot);
    const Bytes b = test::ReadFileBytes(png);
    return ReadPng(b, png.string()).GetPixel(kLeft + x, kTop + y) & 0xFFFFFF;
  }
  bool Logged(const std::string& line) const {
    return std::find(events.begin(), events.end(), line) != events.end();
  }
};

// Plays the title; `extra` adds properties to the map image. Points in the input are given
// relative to the map image and moved onto the screen here.
void Play(Played& run, const std::string& extra, const std::string& input, int64_t frames,
          const std::vector<int64_t>& shots = {}) {
  const test::TempDir& dir = run.dir;
  dir.Write("src/kova.kps", "title = \"T\"\nscreen = 320 240\nstart = \"main.ksb\"\n");
  const Bytes base = PictureOf(kBase), hover = PictureOf(kHover), map = MapFile();
  dir.Write("src/base.vel", base);
  dir.Write("src/hover.vel", hover);
  dir.Write("src/zones.bin", map);
  dir.Write("src/h.kss", "Calc expr={handled = handled + 1}\n");
  dir.Write("src/main.kss",
            "VarNew name=\"handled\" type=int init={0} scope=global\n"
            "VarNew name=\"sel\" type=str init={\"\"} scope=global\n"
            "VarNew name=\"idx\" type=int init={0} scope=global\n"
            "BoxNew name={\"under\"} parent={\"\"} left={0} top={0} width={320} height={240} "
            "color={8421504} onrbtndown={\"h.kss\"} onlbtndown={\"h.kss\"}\n"
            "MapImgNew name={\"m\"} parent={\"\"} priority={1} source={\"base.vel\"} "
            "hoversource={\"hover.vel\"} mapsource={\"zones.bin\"} left={10} top={5} "
            "onmapin={\"h.kss\"} onmapout={\"h.kss\"} onselect={\"h.kss\"} " +
                extra +
                "\n"
                "Label name=\"loop\"\n"
                "Calc expr={sel = @SelStr}\n"
                "Calc expr={idx = @SelIndex}\n"
                "DoEvent\n"
                "Jump index=:loop cond={TRUE}\n");
  // "F move X Y" relative to the map image.
  std::istringstream in(input);
  std::string script;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string frame, what;
    words >> frame >> what;
    if (what == "move") {
      int32_t x = 0, y = 0;
      words >> x >> y;
      line = frame + " move " + std::to_string(kLeft + x) + " " + std::to_string(kTop + y);
    }
    script += line + "\n";
  }
  const test::TitleResult r = test::PlaySourceTitle(dir, frames, script, test::kEventLog, shots);
  ASSERT_EQ(r.code, 0);
  std::istringstream lines(r.events);
  for (std::string l; std::getline(lines, l);)
    run.events.push_back(l);
  run.vars = r.vars;
}

TEST(MapImageTitle, InteriorPointsSelectTheirRegionAndAClickChoosesIt) {
  Played run;
  Play(run, "",
       "2 move 5 5\n3 move 28 7\n4 move 11 21\n5 move 9 9\n6 move 14 11\n7 move 9 9\n"
       "8 ldown\n9 lup\n",
       11, {3});
  const char* expected[] = {"2 post m 104 h.kss rect 0", "3 post m 105 h.kss rect 0",
                            "3 post m 104 h.kss oval 1", "4 post m 105 h.kss oval 1",
                            "4 post m 104 h.kss star 2", "5 post m 105 h.kss star 2",
                            // the overlap belongs to the earlier rectangle
                            "5 post m 104 h.kss rect 0", "6 post m 104 h.kss late 3",
                            "7 post m 104 h.kss rect 0", "8 post m 72 h.kss rect 0"};
  for (const char* line : expected)
    EXPECT_TRUE(run.Logged(line)) << line << "\n" << run.vars;
  EXPECT_NE(run.vars.find("\"sel\": \"rect\""), std::string::npos) << run.vars;
  EXPECT_NE(run.vars.find("\"idx\": 0"), std::string::npos) << run.vars;
  // While the ellipse is selected the hover picture shows inside it only.
  EXPECT_EQ(run.Pixel(3, 28, 7), kHover);
  EXPECT_EQ(run.Pixel(3, 22, 5), kHover);
  EXPECT_EQ(run.Pixel(3, 20, 2), kBase) << "the ellipse's box corner";
  EXPECT_EQ(run.Pixel(3, 5, 5), kBase) << "another region";
  EXPECT_EQ(run.Pixel(3, 39, 29), kBase) << "no region";
}

TEST(MapImageTitle, AutoScrapClosesTwoUpdatesAfterAChoice) {
  Played run;
  Play(run, "autoscrap={TRUE}", "2 move 28 7\n4 ldown\n5 lup\n", 7, {4, 5});
  EXPECT_TRUE(run.Logged("4 post m 72 h.kss oval 1"));
  EXPECT_EQ(run.Pixel(4, 28, 7), kHover) << "still shown after the first update";
  EXPECT_EQ(run.Pixel(5, 28, 7), kUnder) << "gone after the second";
  EXPECT_NE(run.vars.find("\"sel\": \"oval\""), std::string::npos) << run.vars;
}

TEST(MapImageTitle, RightClickWithRClickScrapClosesAndClearsTheSelection) {
  struct Case {
    const char* extra;
    bool closes;
  };
  for (const Case& c : {Case{"rclickscrap={TRUE}", true}, Case{"", false}}) {
    Played run;
    // The right press lands on the box beside the map image.
    Play(run, c.extra, "2 move 5 5\n3 ldown\n4 lup\n5 move 200 150\n6 rdown\n7 rup\n", 9, {8});
    EXPECT_TRUE(run.Logged("3 post m 72 h.kss rect 0")) << c.extra;
    EXPECT_EQ(run.Logged("6 post under 38 h.kss 210 155"), !c.closes) << c.extra;
    EXPECT_EQ(run.Pixel(8, 28, 7), c.closes ? kUnder : kBase) << c.extra;
    if (c.closes) {
      EXPECT_NE(run.vars.find("\"sel\": \"\""), std::string::npos) << run.vars;
      EXPECT_NE(run.vars.find("\"idx\": -1"), std::string::npos) << run.vars;
    } else {
      EXPECT_NE(run.vars.find("\"sel\": \"rect\""), std::string::npos) << run.vars;
    }
  }
}

}  // namespace
}  // namespace kova
