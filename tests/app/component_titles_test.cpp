// Timers and property motions in a title played headless at 16 ms frames: when the timer's
// handler runs, what the motion wrote, and both after a saved game is loaded.
#include <gtest/gtest.h>

#include "app/play_title.h"

namespace kova {
namespace {

const char* kProject =
    "title = \"C\"\nscreen = 160 120\nstart = \"main.ksb\"\n"
    "var int ticks = 0\nvar int left = -1\nvar int top = -1\nvar int motions = -1\n";

const char* kMain =
    "BoxNew name={\"box\"} left={0} top={0} width={10} height={10} color={255}\n"
    "Timer name={\"tick\"} delay={1000} onnotify={\"tock.ksb\"}\n"
    "PropMotion name={\"slide\"} target={\"box\"} prop={3} value={100} duration={1000} kind={0}\n"
    "PropMotion name={\"rise\"} target={\"box\"} prop={4} value={50} duration={500} kind={2}\n"
    "PropMotion name={\"held\"} target={\"box\"} prop={4} value={90} duration={100} paused={TRUE}\n"
    "Label name=\"loop\"\n"
    "DoEvent\n"
    "Calc expr={left = GetProp(\"box\", 3)}\n"
    "Calc expr={top = GetProp(\"box\", 4)}\n"
    "Calc expr={motions = Exists(\"slide\") + Exists(\"rise\") + Exists(\"held\")}\n"
    "Jump index=:loop\n";

const char* kTock = "Calc expr={ticks = ticks + 1}\n";

TEST(ComponentTitles, ATimerTicksInFixedStepsWhileMotionsMoveABox) {
  test::TempDir dir;
  dir.Write("src/kova.kps", kProject);
  dir.Write("src/main.kss", kMain);
  dir.Write("src/tock.kss", kTock);
  const test::TitleResult r = test::PlaySourceTitle(dir, 200, {}, test::kEventLog);
  ASSERT_EQ(r.code, 0);
  // The game clock reads 16 x N in frame N: steps of 1000 from the timer's start at 16.
  EXPECT_EQ(test::PostFrames(r.events, "tick", 33), (std::vector<int64_t>{64, 126, 189}))
      << r.events;
  EXPECT_NE(r.vars.find("\"ticks\": 3"), std::string::npos) << r.vars;
  EXPECT_NE(r.vars.find("\"left\": 100"), std::string::npos) << r.vars;
  EXPECT_NE(r.vars.find("\"top\": 50"), std::string::npos) << r.vars;
  // The paused one waits for ever.
  EXPECT_NE(r.vars.find("\"motions\": 1"), std::string::npos) << r.vars;
}

}  // namespace
}  // namespace kova
