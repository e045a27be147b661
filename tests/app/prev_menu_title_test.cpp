// A title with a preview menu written in the source form (its menu file compiled by the build),
// played headless with scripted input: the event log and the variables the script copies are
// the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "app/play_title.h"
#include "gfx/vel.h"

namespace kova {
namespace {

// Makes a picture file of `frames` frames, each a 60x20 24-bit rectangle of one colour shown for
// 100 ms. With three frames this gives the 300 ms click animation of "load" that the menu source
// describes. The items in the menu source use these 60x20 pictures, so each item covers x 20+80k
// to 80+80k and y 40 to 60.
Bytes PictureOf(uint32_t colour, int frames = 1) {
  TVellFrameList list;
  for (int i = 0; i < frames; ++i) {
    TVellFrame& f = list.AddFrame();
    f.picture.SetSize(60, 20, 24);
    f.picture.FillRect(f.picture.Bounds(), colour);
    f.delay = 100;
  }
  return list.SaveToBytes(0, 70);
}

// Three items side by side at (20 + 80k, 40) inside a menu at (0, 0); "load" has a click
// animation of three frames of 100 ms.
constexpr const char* kMenuSource =
    "menu version=103 size=320,240\n"
    "item \"start\"\n  x=20\n  y=40\n  normal_source=\"n.vel\"\n  hover_source=\"h.vel\"\n"
    "item \"load\"\n  x=100\n  y=40\n  normal_source=\"n.vel\"\n  click_source=\"click.vel\"\n"
    "  disabled_source=\"d.vel\"\n"
    "item \"exit\"\n  x=180\n  y=40\n  normal_source=\"n.vel\"\n";

// The outcome of one run. `events` holds the event log split into whole lines, so `Logged` needs
// an exact line match. `Has` only looks for a substring in the dumped variables JSON.
struct Played {
  std::vector<std::string> events;
  std::string vars;
  bool Logged(const std::string& line) const {
    return std::find(events.begin(), events.end(), line) != events.end();
  }
  bool Has(const std::string& var) const { return vars.find(var) != std::string::npos; }
};

// Builds and plays a fresh title each time. `extra` is appended to the PrevMenuNew arguments, and
// `setup` runs once before the loop. The loop copies @SelStr and @SelIndex into `sel` and `idx`
// every frame, then calls DoEvent. Every event script is h.kss, which only counts calls in
// `handled`.
Played Play(const std::string& extra, const std::string& setup, const std::string& input,
            int64_t frames) {
  test::TempDir dir;
  dir.Write("src/kova.kps", "title = \"T\"\nscreen = 320 240\nstart = \"main.ksb\"\n");
  dir.Write("src/menu/top.kms", kMenuSource);
  // The normal, hover and disabled pictures have one frame each; only the click picture is
  // animated.
  for (auto [name, colour] : {std::pair{"n.vel", 0x0000FFu}, {"h.vel", 0x00FF00u},
                              {"d.vel", 0x808080u}})
    dir.Write(std::string("src/menu/") + name, PictureOf(colour));
  dir.Write("src/menu/click.vel", PictureOf(0xFF0000, 3));
  dir.Write("src/h.kss", "Calc expr={handled = handled + 1}\n");
  // `idx` starts at -5, which is no item index, so a dumped 0, 1 or 2 shows that the loop wrote
  // it.
  dir.Write("src/main.kss",
            "VarNew name=\"handled\" type=int init={0} scope=global\n"
            "VarNew name=\"sel\" type=str init={\"\"} scope=global\n"
            "VarNew name=\"idx\" type=int init={-5} scope=global\n"
            "VarNew name=\"count\" type=int init={0} scope=global\n"
            "VarNew name=\"probe\" type=str init={\"\"} scope=global\n"
            "PrevMenuNew name={\"pm\"} parent={\"\"} source={\"menu\\top.kpm\"} "
            "onmapin={\"h.kss\"} onmapout={\"h.kss\"} onselect={\"h.kss\"} "
            "onplayend={\"h.kss\"} handlekey={TRUE} " +
                extra + "\n" + setup +
                "Label name=\"loop\"\n"
                "Calc expr={sel = @SelStr}\n"
                "Calc expr={idx = @SelIndex}\n"
                "DoEvent\n"
                "Jump index=:loop cond={TRUE}\n");
  // Only the event log is kept besides the variables. Each log line reads frame, "post", object,
  // code, script, item name and item index.
  const test::TitleResult r = test::PlaySourceTitle(dir, frames, input, test::kEventLog);
  // EXPECT rather than ASSERT, so a failed run still hands back whatever was logged.
  EXPECT_EQ(r.code, 0);
  Played run;
  std::istringstream lines(r.events);
  for (std::string l; std::getline(lines, l);)
    run.events.push_back(l);
  run.vars = r.vars;
  return run;
}

// Each probe adds "T" or "F" to `probe`.
std::string Probe(const std::string& call) {
  // The script's `++` joins strings. A chain of probes therefore spells out the results in the
  // order they ran.
  return "If cond={" + call + "}\n  Calc expr={probe = probe ++ \"T\"}\nElse\n"
         "  Calc expr={probe = probe ++ \"F\"}\n";
}

// The property read gives 3, the number of items. The probes trace as follows: index 3 is past the
// last item (F), and "exit" is visible (T). After the three setters, item 0 is still enabled (T),
// so SetEnabled with -1 did not reach it. Then "load" is disabled (F), "2" reads F with item 2
// hidden, and an unknown name reads F, giving FTTFFF.
TEST(PrevMenuTitle, TheItemFunctionsTakeNumbersAndNames) {
  const Played run = Play("",
                          "Calc expr={count = GetProp(\"pm\", 45)}\n" +
                              Probe("GetEnabled(\"pm\", 3)") +
                              Probe("GetVisible(\"pm\", \"exit\")") +
                              "Calc expr={SetEnabled(\"pm\", -1, FALSE)}\n"
                              "Calc expr={SetEnabled(\"pm\", \"load\", FALSE)}\n"
                              "Calc expr={SetVisible(\"pm\", 2, FALSE)}\n" +
                              Probe("GetEnabled(\"pm\", 0)") +
                              Probe("GetEnabled(\"pm\", \"load\")") +
                              Probe("GetVisible(\"pm\", \"2\")") +
                              Probe("GetVisible(\"pm\", \"nothing\")"),
                          "", 5);
  EXPECT_TRUE(run.Has("\"count\": 3")) << run.vars;
  EXPECT_TRUE(run.Has("\"probe\": \"FTTFFF\"")) << run.vars;
}

// (30,45) lies on "start" and (110,45) on "load". Frame 3 therefore logs a record for leaving
// start and one for load.
TEST(PrevMenuTitle, ThePointerHoversAndAClickSelectsInTheSameFrame) {
  const Played run = Play("", "", "2 move 30 45\n3 move 110 45\n5 ldown\n6 lup\n", 9);
  for (const char* line :
       {"2 post pm 104 h.kss start 0", "3 post pm 105 h.kss start 0",
        "3 post pm 104 h.kss load 1"})
    EXPECT_TRUE(run.Logged(line)) << line;
  // "load" has a click animation: its end comes 300 ms later, after this run.
  EXPECT_TRUE(run.Logged("6 post pm 72 h.kss load 1"));
  EXPECT_TRUE(run.Has("\"sel\": \"load\"")) << run.vars;
  EXPECT_TRUE(run.Has("\"idx\": 1")) << run.vars;

  // "exit" has no click animation, so the press at frame 6 logs both 72 and 43 in one frame.
  // "load" logged only 72 in the same spot.
  const Played exit = Play("", "", "2 move 190 45\n5 ldown\n6 lup\n", 9);
  EXPECT_TRUE(exit.Logged("6 post pm 72 h.kss exit 2"));
  EXPECT_TRUE(exit.Logged("6 post pm 43 h.kss exit 2"));
}

// Key traces: the first key puts the hover on "start" (index 0). The second moves it from "start"
// round to "exit", the last item. The third selects "exit" at frame 6.
TEST(PrevMenuTitle, TheKeysMoveTheHoverAndReturnSelects) {
  const Played run = Play("", "",
                          "2 keydown 39\n3 keyup 39\n4 keydown 37\n5 keyup 37\n"
                          "6 keydown 13\n7 keyup 13\n",
                          10);
  for (const char* line : {"2 post pm 104 h.kss start 0", "4 post pm 105 h.kss start 0",
                           "4 post pm 104 h.kss exit 2", "6 post pm 72 h.kss exit 2",
                           "6 post pm 43 h.kss exit 2"})
    EXPECT_TRUE(run.Logged(line)) << line;
}

// The menu file holds only a header, so PrevMenuNew fails. The run still ends with code 0, and the
// title's message reaches the trace file.
TEST(PrevMenuTitle, ADamagedMenuFileStopsTheCommandWithTheTitlesMessage) {
  test::TempDir dir;
  dir.Write("src/kova.kps", "title = \"T\"\nscreen = 320 240\nstart = \"main.ksb\"\n");
  dir.Write("src/bad.kpm", "KovaPrevMenu104");
  dir.Write("src/main.kss", "PrevMenuNew name={\"pm\"} parent={\"\"} source={\"bad.kpm\"}\n");
  authoring::BuildOptions build{dir / "src", dir / "out"};
  authoring::BuildTitle(build);
  PlayerOptions o;
  o.folders = {dir / "out"};
  o.headless = true;
  o.frames = 3;
  o.traceFile = dir / "trace.txt";
  ASSERT_EQ(Player(std::move(o)).Run(), 0);
  EXPECT_NE(test::TextOf(dir / "trace.txt")
                .find("KovaPreviewMenu:このバージョンのファイル形式には対応していません"),
            std::string::npos)
      << test::TextOf(dir / "trace.txt");
}

}  // namespace
}  // namespace kova
