// A title that opens a menu with the Menu command, checks a row and finds one by its text, and
// closes the menu with MenuClose, played headless with a scripted click: the selection variables
// the script copies and the event log are the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "app/play_title.h"

namespace kova {
namespace {

struct Played {
  std::vector<std::string> events;
  std::string vars;
  test::TempDir dir;
  bool Logged(const std::string& line) const {
    return std::find(events.begin(), events.end(), line) != events.end();
  }
  bool Has(const std::string& text) const { return vars.find(text) != std::string::npos; }
};

// The menu lies at (10, 20) with rows 16 pixels high (font 16, no outline); its rows are at
// least that far apart, so y 47 lies in the second row for label heights of 16 to 23.
void Play(Played& run, const std::string& extra, const std::string& input, int64_t frames) {
  const test::TempDir& dir = run.dir;
  dir.Write("src/kova.kps", "title = \"T\"\nscreen = 320 240\nstart = \"main.ksb\"\n");
  dir.Write("src/h.kss", "Calc expr={handled = handled + 1}\n");
  dir.Write("src/main.kss",
            "VarNew name=\"handled\" type=int init={0} scope=global\n"
            "VarNew name=\"sel\" type=str init={\"none\"} scope=global\n"
            "VarNew name=\"idx\" type=int init={-2} scope=global\n"
            "VarNew name=\"there\" type=bool init={FALSE} scope=global\n"
            "Menu name={\"m\"} parent={\"\"} left={10} top={20} text={\"Alpha\\nBeta\\nGamma\"} "
            "rowcount={3} fontheight={16} delay={0} onselect={\"h.kss\"} "
            "onopened={\"h.kss\"} onclosed={\"h.kss\"} " +
                extra +
                "\n"
                "VarNew name=\"found\" type=int init={-5} scope=global\n"
                "VarNew name=\"checked\" type=bool init={FALSE} scope=global\n"
                "VarNew name=\"r\" type=int init={0} scope=global\n"
                "Calc expr={found = IndexOfMenu(\"m\", \"gamma\")}\n"
                "Calc expr={r = SetCheck(\"m\", 2, TRUE)}\n"
                "Calc expr={checked = GetCheck(\"m\", 2)}\n"
                "Label name=\"loop\"\n"
                "Calc expr={sel = @SelStr}\n"
                "Calc expr={idx = @SelIndex}\n"
                "Calc expr={there = Exists(\"m\")}\n"
                "Jump index=:wait cond={sel == \"\"}\n"
                "MenuClose obj={\"m\"}\n"
                "Label name=\"wait\"\n"
                "DoEvent\n"
                "Jump index=:loop cond={TRUE}\n");
  const test::TitleResult r = test::PlaySourceTitle(dir, frames, input, test::kEventLog);
  ASSERT_EQ(r.code, 0);
  std::istringstream lines(r.events);
  for (std::string l; std::getline(lines, l);)
    run.events.push_back(l);
  run.vars = r.vars;
}

TEST(MenuTitle, AClickChoosesARowAndMenuCloseDeletesTheMenu) {
  Played run;
  Play(run, "", "5 move 15 47\n6 ldown\n7 lup\n", 14);
  EXPECT_TRUE(run.Has("\"sel\": \"Beta\"")) << run.vars;
  EXPECT_TRUE(run.Has("\"idx\": 1")) << run.vars;
  EXPECT_TRUE(run.Logged("7 post m 72 h.kss Beta 1")) << run.events.size();
  // MenuClose runs the closing animation; once OnClosed has run the menu is gone.
  EXPECT_TRUE(run.Has("\"there\": false")) << run.vars;
  const auto closed = std::find_if(run.events.begin(), run.events.end(), [](const auto& l) {
    return l.find("post m 77 h.kss") != std::string::npos;
  });
  EXPECT_NE(closed, run.events.end());
}

TEST(MenuTitle, WithoutAClickTheMenuStaysOpen) {
  Played run;
  Play(run, "", "", 8);
  // The system functions reach the rows: "gamma" is row 2 (case ignored), checked from the
  // script.
  EXPECT_TRUE(run.Has("\"found\": 2")) << run.vars;
  EXPECT_TRUE(run.Has("\"checked\": true")) << run.vars;
  EXPECT_TRUE(run.Has("\"sel\": \"\"")) << run.vars;
  EXPECT_TRUE(run.Has("\"there\": true")) << run.vars;
  EXPECT_TRUE(std::any_of(run.events.begin(), run.events.end(), [](const auto& l) {
    return l.find("post m 75 h.kss") != std::string::npos;
  }));
}

}  // namespace
}  // namespace kova
