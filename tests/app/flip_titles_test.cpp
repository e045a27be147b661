// Flips and cabinets in small titles played headless: how many frames a flip takes, which
// objects it carries to the other screen, what it clears, and what cabinets keep.
#include <gtest/gtest.h>

#include "app/play_title.h"
#include "gfx/codecs.h"
#include "vfs/file_stream.h"

namespace kova {
namespace {

// Plays main.kss after a prelude that makes two boxes "a" and "b" on the active screen; the
// title's `log` variable is the result.
std::string PlayLog(const std::string& body, int64_t frames = 40) {
  test::TempDir dir;
  dir.Write("src/names.txt", "x\r\na");
  dir.Write("src/kova.kps", "title = \"T\"\nscreen = 64 48\nstart = \"main.ksb\"\n");
  dir.Write("src/main.kss",
            "VarNew name=\"log\" type=str init={\"\"} scope=global\n"
            "VarNew name=\"t0\" type=int init={0} scope=global\n"
            "BoxNew name={\"a\"} width={8} height={8} color={255}\n"
            "BoxNew name={\"b\"} left={8} width={8} height={8} color={65280}\n" +
                body +
                "Label name=\"end\"\n"
                "DoEvent\n"
                "Jump index=:end\n");
  const test::TitleResult r = test::PlaySourceTitle(dir, frames);
  EXPECT_EQ(r.code, 0);
  const std::string key = "\"log\": \"";
  const size_t at = r.vars.find(key);
  if (at == std::string::npos) return "(no log) " + r.vars;
  const size_t from = at + key.size();
  return r.vars.substr(from, r.vars.find('"', from) - from);
}

// Where a box lies afterwards: "new" on the screen now shown, "old" on the other one.
const char* kWhere =
    "BoxNew name={\"here\"}\n"
    "Calc expr={log = log ++ \" a=\" ++ (GetProp(\"a\", 1) == GetProp(\"here\", 1)) ++ \" b=\" ++ "
    "(GetProp(\"b\", 1) == GetProp(\"here\", 1)) ++ \" exists=\" ++ Exists(\"a\") ++ Exists(\"b\")}\n";

TEST(FlipTitles, FramesAndCarryOver) {
  const struct {
    const char* what;
    std::string flip;
    std::string log;
  } cases[] = {
      // The frame of Begin, the frame that records the start, and the frame that finds no
      // transition left, in which the page goes on.
      {"type 0 takes three frames and ends the turn", "Flip type={0} time={100} mode={0}\n",
       "frames=2 a=TRUE b=TRUE exists=TRUETRUE"},
      {"an unknown type flips as type 0", "Flip type={45} time={100} mode={0}\n",
       "frames=2 a=TRUE b=TRUE exists=TRUETRUE"},
      // A 100 ms cross-fade at 16 ms frames: progress 16..96, then 112 ends it.
      {"a fade runs for its time", "Flip type={1} time={100} mode={0}\n",
       "frames=8 a=TRUE b=TRUE exists=TRUETRUE"},
      // RunOn 0: the flip's frames are counted from the one after it starts.
      {"a 500 ms fade with yield ends 34 frames after it starts",
       "Flip type={1} time={500} mode={0} || yield\n", "frames=34 a=TRUE b=TRUE exists=TRUETRUE"},
      {"a mask type runs for its time too", "Flip type={36} time={100} mode={0}\n",
       "frames=8 a=TRUE b=TRUE exists=TRUETRUE"},
      {"time 0 with a mode finishes at once without a picture",
       "Flip type={1} time={0} mode={0}\n", "frames=0 a=TRUE b=TRUE exists=TRUETRUE"},
      {"yield after a flip that finished at once", "Flip type={1} time={0} mode={0} || yield\n",
       "frames=1 a=TRUE b=TRUE exists=TRUETRUE"},
      {"mode 1 carries only the named", "Flip time={0} mode={1} objs=({\"b\"})\n",
       "frames=0 a=FALSE b=TRUE exists=TRUETRUE"},
      {"mode 0 carries all but the named, names one a line",
       "VarNew name=\"lines\" type=str init={\"\"} scope=global\n"
       "Calc expr={LoadTextFile(lines, \"names.txt\")}\n"
       "Flip time={0} mode={0} objs=({ArrayToString(lines)})\n",
       "frames=0 a=FALSE b=TRUE exists=TRUETRUE"},
      {"mode 1 without names carries none", "Flip time={0} mode={1}\n",
       "frames=0 a=FALSE b=FALSE exists=TRUETRUE"},
      {"no mode carries none but still flips", "Flip type={0} time={50}\n",
       "frames=2 a=FALSE b=FALSE exists=TRUETRUE"},
      {"clear scraps what stayed on the old screen",
       "Flip time={0} mode={1} objs=({\"b\"}) clear={1}\n",
       "frames=0 a=FALSE b=TRUE exists=FALSETRUE"},
      {"a mode above 1 carries none", "Flip time={0} mode={2}\n",
       "frames=0 a=FALSE b=FALSE exists=TRUETRUE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PlayLog("Calc expr={t0 = @UpdateCount}\n" + c.flip +
                      "Calc expr={log = \"frames=\" ++ (@UpdateCount - t0)}\n" + kWhere),
              c.log);
  }
}

// While an animated flip runs, the frozen picture keeps the old look on the screen that fades
// out, so boxes carried over show throughout instead of fading in from black.
TEST(FlipTitles, FrozenPictureCoversTheOldScreen) {
  test::TempDir dir;
  dir.Write("src/kova.kps", "title = \"T\"\nscreen = 64 48\nstart = \"main.ksb\"\n");
  dir.Write("src/main.kss",
            "BoxNew name={\"a\"} width={8} height={8} color={255}\n"
            "Wait time={32}\n"
            "Flip type={1} time={160} mode={0}\n"
            "BoxNew name={\"after\"} left={20} width={8} height={8} color={255}\n"
            "Label name=\"end\"\n"
            "DoEvent\n"
            "Jump index=:end\n");
  authoring::BuildTitle({dir / "src", dir / "out", std::nullopt});
  PlayerOptions o;
  o.folders = {dir / "out"};
  o.headless = true;
  o.frames = 20;
  o.screenshots = {{7, dir / "mid.png"}, {19, dir / "end.png"}};
  ASSERT_EQ(Player(std::move(o)).Run(), 0);
  const TDIBSurface mid = ReadPng(ReadWholeFile(dir / "mid.png"), "mid.png");
  const TDIBSurface end = ReadPng(ReadWholeFile(dir / "end.png"), "end.png");
  EXPECT_EQ(mid.NativeToRGB(mid.GetPixel(2, 2)), 0xFF0000u);
  EXPECT_EQ(mid.NativeToRGB(mid.GetPixel(30, 2)), 0u) << "the fade has not ended yet";
  EXPECT_EQ(end.NativeToRGB(end.GetPixel(2, 2)), 0xFF0000u);
  EXPECT_EQ(end.NativeToRGB(end.GetPixel(22, 2)), 0xFF0000u);
}

// A circle transition through Flip: half-way the middle of the screen shows the incoming (empty)
// screen while the corners still show the outgoing one.
TEST(FlipTitles, CircleRevealsTheIncomingScreenFromTheMiddle) {
  test::TempDir dir;
  dir.Write("src/kova.kps", "title = \"T\"\nscreen = 64 48\nstart = \"main.ksb\"\n");
  dir.Write("src/main.kss",
            "BoxNew name={\"a\"} width={64} height={48} color={255}\n"
            "Wait time={32}\n"
            "Flip type={36} time={320} mode={1}\n"
            "Label name=\"end\"\n"
            "DoEvent\n"
            "Jump index=:end\n");
  const test::TitleResult r = test::PlaySourceTitle(dir, 40, "", test::kNoLogs, {14, 39});
  ASSERT_EQ(r.code, 0);
  const TDIBSurface& mid = r.screenshots.at(14);
  EXPECT_EQ(mid.GetPixel(32, 24), 0u) << "the middle is already the incoming screen";
  EXPECT_EQ(mid.GetPixel(0, 0), 0xFF0000u) << "the corners still show the outgoing screen";
  EXPECT_EQ(mid.GetPixel(63, 47), 0xFF0000u);
  const TDIBSurface& end = r.screenshots.at(39);
  EXPECT_EQ(end.GetPixel(0, 0), 0u);
  EXPECT_EQ(end.GetPixel(32, 24), 0u);
}

TEST(FlipTitles, Cabinets) {
  const struct {
    const char* what;
    std::string body;
    std::string log;
  } cases[] = {
      {"a new cabinet with nothing chosen is scrapped again",
       "SaveCabinet name={\"c\"} objs=({\"zz\"})\n"
       "Calc expr={log = \"\" ++ Exists(\"c\")}\n",
       "FALSE"},
      // Cabinets take from the screen not shown: flip everything there first.
      {"saving takes the named from the hidden screen and loading brings them back",
       "Flip time={0} mode={1}\n"
       "SaveCabinet name={\"c\"} objs=({\"a\"})\n"
       "Calc expr={log = \"saved \" ++ Exists(\"c\") ++ (GetProp(\"a\", 1) == \"c\")}\n"
       "LoadCabinet name={\"c\"} objs=({\"a\"})\n"
       "Calc expr={log = log ++ \" loaded \" ++ Exists(\"c\") ++ (GetProp(\"a\", 1) == \"c\")}\n",
       "saved TRUETRUE loaded FALSEFALSE"},
      {"invert takes all but the named",
       "Flip time={0} mode={1}\n"
       "SaveCabinet name={\"c\"} invert={1} objs=({\"a\"})\n"
       "Calc expr={log = \"\" ++ (GetProp(\"a\", 1) == \"c\") ++ (GetProp(\"b\", 1) == \"c\")}\n",
       "FALSETRUE"},
      {"a cabinet never takes itself",
       "Flip time={0} mode={1}\n"
       "SaveCabinet name={\"c\"} objs=({\"a\"})\n"
       "LoadCabinet name={\"none\"}\n"
       "SaveCabinet name={\"c\"} invert={1}\n"
       "Calc expr={log = \"\" ++ Exists(\"c\") ++ (GetProp(\"b\", 1) == \"c\") ++ "
       "(GetProp(\"c\", 1) == \"c\")}\n",
       "TRUETRUEFALSE"},
      {"clearing a flip spares cabinets",
       "Flip time={0} mode={1}\n"
       "SaveCabinet name={\"c\"} objs=({\"a\"})\n"
       "Flip time={0} mode={1}\n"
       "Flip time={0} mode={1} clear={1}\n"
       "Calc expr={log = \"\" ++ Exists(\"c\") ++ Exists(\"a\") ++ Exists(\"b\")}\n",
       "TRUETRUEFALSE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PlayLog(c.body), c.log);
  }
}

// A reset of the interpreter in the middle of a flip ends it as a finished flip would: the
// screens swap and clearing the old screen spares its cabinets.
TEST(FlipTitles, AResetDuringAFlipFinishesItAndSparesCabinets) {
  test::TempDir dir;
  dir.Write("src/kova.kps", "title = \"T\"\nscreen = 64 48\nstart = \"main.ksb\"\n");
  dir.Write("src/main.kss",
            "VarNew name=\"log\" type=str init={\"\"} scope=global\n"
            "BoxNew name={\"a\"} width={64} height={48} color={255} onlbtndown={\"reset.kss\"}\n"
            "BoxNew name={\"k\"} width={4} height={4}\n"
            // k goes into a cabinet that lies on the screen shown when the long flip starts.
            "Flip time={0} mode={1}\n"
            "SaveCabinet name={\"c\"} objs=({\"k\"})\n"
            "Flip time={0} mode={1}\n"
            "Flip type={1} time={5000} mode={1} clear={1}\n"
            "Calc expr={log = \"flip ended\"}\n"
            "Label name=\"after\"\n"
            "Calc expr={log = log ++ \"after \" ++ Exists(\"a\") ++ Exists(\"c\") ++ Exists(\"k\")}\n"
            "Label name=\"end\"\n"
            "DoEvent\n"
            "Jump index=:end\n");
  dir.Write("src/reset.kss", "PCReset page=\"main.ksb\" index=:after all=true\n");
  const test::TitleResult r =
      test::PlaySourceTitle(dir, 40, "10 move 5 5\n12 ldown\n13 lup\n", test::kNoLogs, {39});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.vars.find("\"log\": \"after FALSETRUETRUE\""), std::string::npos) << r.vars;
  // The screen that was about to come in is shown: nothing on it.
  EXPECT_EQ(r.screenshots.at(39).GetPixel(5, 5), 0u);
}

// The screens' own names, as a title could spell them.
const std::string kScreens = "{\"\x01" "BASE0\"}";

TEST(FlipTitles, MediaCommandsLeaveOtherObjectsAndScreensAlone) {
  EXPECT_EQ(PlayLog("MovieStop obj={\"a\"} fade={500} wait={1}\n"
                    "MovieStop obj=" + kScreens + "\n"
                    "MediaPlay obj={\"b\"}\n"
                    "ObjDel obj=" + kScreens + "\n"
                    "Calc expr={log = \"\" ++ Exists(\"a\") ++ Exists(" + kScreens.substr(1, 8) +
                    ")}\n"
                    "MovieStop obj={\"a\"} fade={0} wait={1}\n"
                    "Calc expr={log = log ++ Exists(\"a\")}\n"),
            "TRUETRUEFALSE");
}

}  // namespace
}  // namespace kova
