// Small headless titles for the system functions and variables that need a running player: the
// scene functions, the screen saved as a picture, links and the wallpaper in the platform log,
// the display modes given on the command line, and the variables fed by input.
#include <gtest/gtest.h>

#include <sstream>

#include "app/play_title.h"
#include "gfx/vel.h"
#include "vfs/install_set.h"

namespace kova {
namespace {

// Every test here starts from this project, a 64 by 48 screen starting at main.ksb; the
// save-screen test appends an ident line to it.
constexpr const char* kProject = "title = \"T\"\nscreen = 64 48\nstart = \"main.ksb\"\n";

// Plays main.kss (its lines given) for `frames` frames and gives the variables at the end.
test::TitleResult PlayLines(const test::TempDir& dir, const std::string& main, int64_t frames,
                            const std::string& input = {},
                            const std::function<void(PlayerOptions&)>& more = {},
                            const std::string& project = kProject) {
  // Both source files are rewritten on each call, so calling this twice with one dir replaces the
  // project and the script.
  dir.Write("src/kova.kps", project);
  dir.Write("src/main.kss", main);
  // `input` is the scripted input, lines of a frame number and an event as in the input test; logs
  // are turned off and `more` may change the player options before the run.
  return test::PlaySourceTitle(dir, frames, input, test::kNoLogs, {}, std::nullopt, more);
}

// This is a plain substring search over the dump of variables. The tests put the trailing comma or
// quote into `text`, so "kids": 1 cannot also match a value such as 10.
bool Has(const test::TitleResult& r, const std::string& text) {
  return r.vars.find(text) != std::string::npos;
}

TEST(SystemTitles, SceneFunctionsListPlaceAndFindObjects) {
  test::TempDir dir;
  // The type numbers are spliced into the script as text, so ListCompo is called with the player's
  // own LT_BOX and LT_TIMER values.
  const std::string box = std::to_string(LT_BOX), timer = std::to_string(LT_TIMER);
  // The scene gets three boxes, with inner a child of outer, and one timer: four objects in all.
  const auto r = PlayLines(
      dir,
      "VarNew name=\"kids\" type=int init={0} scope=global\n"
      "VarNew name=\"none\" type=int init={7} scope=global\n"
      "VarNew name=\"boxes\" type=int init={0} scope=global\n"
      "VarNew name=\"timers\" type=int init={0} scope=global\n"
      "VarNew name=\"all\" type=int init={0} scope=global\n"
      "VarNew name=\"a\" type=int init={0} scope=global\n"
      "VarNew name=\"b\" type=str init={\"\"} scope=global\n"
      "VarNew name=\"c\" type=str init={\"x\"} scope=global\n"
      "VarNew name=\"t\" type=str init={\"\"} scope=global\n"
      "VarNew name=\"place\" type=str init={\"\"} scope=global\n"
      "VarNew name=\"found\" type=str init={\"\"} scope=global\n"
      "BoxNew name={\"outer\"} left={30} top={20} width={30} height={20}\n"
      "BoxNew name={\"inner\"} parent={\"outer\"} left={5} top={7} width={4} height={4}\n"
      "BoxNew name={\"other\"} left={0} top={0} width={4} height={4}\n"
      "Timer name={\"tick\"} delay={1000}\n"
      "Calc expr={kids = ListCompo(a, 0, \"outer\")}\n"
      "Calc expr={none = ListCompo(c, 0, \"nosuch\")}\n"
      "Calc expr={boxes = ListCompo(b, " + box + ")}\n"
      "Calc expr={timers = ListCompo(t, " + timer + ")}\n"
      "Calc expr={all = ListCompo(t, 99)}\n"
      "Calc expr={place = ToClientX(\"inner\", 100) ++ \",\" ++ ToClientY(\"inner\", 100) ++ \",\" "
      "++ ToScreenX(\"inner\", ToClientX(\"inner\", 123)) ++ \",\" ++ ToScreenY(\"inner\", 0) "
      "++ \",\" ++ ToClientX(\"nosuch\", 9) ++ \",\" ++ ToClientX(\"tick\", 9)}\n"
      "Calc expr={found = Exists(\"\") ++ Exists(\"outer\") ++ Exists(\"Outer\")}\n"
      "Terminate\n",
      3, "", [](PlayerOptions&) {}, std::string(kProject));
  ASSERT_EQ(r.code, 0);
  // ListCompo with 0 and "outer" lists outer's children only, and that is just inner.
  EXPECT_TRUE(Has(r, "\"kids\": 1,")) << r.vars;
  EXPECT_TRUE(Has(r, "\"a\": [\"inner\"]")) << "a plain variable becomes a string array";
  // An unknown parent gives 0 and also clears c from "x" to an empty string.
  EXPECT_TRUE(Has(r, "\"none\": 0,")) << r.vars;
  EXPECT_TRUE(Has(r, "\"c\": \"\"")) << "none: an empty scalar string";
  EXPECT_TRUE(Has(r, "\"boxes\": 3,")) << r.vars;
  EXPECT_TRUE(Has(r, "\"b\": [\"outer\", \"inner\", \"other\"]")) << "in scene order";
  EXPECT_TRUE(Has(r, "\"timers\": 1,")) << r.vars;
  // With type 99 every object is listed: the three boxes and the timer, so 4.
  EXPECT_TRUE(Has(r, "\"all\": 4,")) << "a type of 28 or more lists every type";
  // Worked: inner is at outer's 30,20 plus 5,7, which is 35,27 on screen. So ToClientX(100) = 65
  // and ToClientY(100) = 73, ToScreenX undoes ToClientX for 123, and ToScreenY(0) = 27. An unknown
  // name and the timer give back 9 unchanged.
  EXPECT_TRUE(Has(r, "\"place\": \"65,73,123,27,9,9\"")) << r.vars;
  // Exists is false for the empty name and compares names case-sensitively.
  EXPECT_TRUE(Has(r, "\"found\": \"FALSETRUEFALSE\"")) << r.vars;
}

TEST(SystemTitles, TheInputLayerIsTheOpenMenuUntilItCloses) {
  test::TempDir dir;
  const auto r = PlayLines(
      dir,
      "VarNew name=\"before\" type=str init={\"\"} scope=global\n"
      "VarNew name=\"open\" type=str init={\"\"} scope=global\n"
      "VarNew name=\"row\" type=int init={-5} scope=global\n"
      "Calc expr={before = InPrimary(\"\") ++ InPrimary(\"m\")}\n"
      "Menu name={\"m\"} left={2} top={2} text={\"  Alpha \\nBeta\"} rowcount={2} "
      "fontheight={12} delay={0}\n"
      "Wait time={100}\n"
      "Calc expr={open = InPrimary(\"\") ++ InPrimary(\"m\")}\n"
      "Calc expr={row = IndexOfMenu(\"m\", \"ALPHA\")}\n"
      "Terminate\n",
      20);
  ASSERT_EQ(r.code, 0);
  // Before the menu opens, the empty name holds the input and "m" does not.
  EXPECT_TRUE(Has(r, "\"before\": \"TRUEFALSE\"")) << r.vars;
  // Once the menu is shown and 100 ms have passed, "m" holds the input instead of the empty name.
  EXPECT_TRUE(Has(r, "\"open\": \"FALSETRUE\"")) << r.vars;
  // Row 0 means "  Alpha " matched "ALPHA", replacing the initial -5.
  EXPECT_TRUE(Has(r, "\"row\": 0")) << "rows are trimmed and compared ignoring case";
}

// The picture of a .vel file written with the code, as 0x00RRGGBB pixels.
uint32_t SavedPixel(const Bytes& vel, int32_t code, int32_t x, int32_t y) {
  // The frame list decodes with the code it is given. A wrong code gives a different picture, and
  // the save-screen test relies on that.
  TVellFrameList list(code);
  list.LoadFromBytes(vel, "saved.vel", true, false);
  const TDIBSurface& p = list.Frame(0).picture;
  return p.NativeToRGB(p.GetPixel(x, y));
}

TEST(SystemTitles, SaveScreenWritesTheScreenInsideTheTitleOnly) {
  test::TempDir dir;
  // An install.dat is written before the run; the player adds the files saved with mode 2 to it,
  // and the end of the test reads it back.
  dir.Write("out/install.dat", TKovaInstallSet().Write());
  // The first Calc holds six saves that succeed: full size, 16 by 12, a memory picture, mode 1 and
  // mode 2 twice. The second holds seven that fail: a path leaving the folder, an absolute path, a
  // drive, a non-.vel name, width 20000, width -1 and a missing folder. The green box then covers
  // the screen, and the image from mem:m.vel is shown over it.
  const auto r = PlayLines(
      dir,
      "VarNew name=\"results\" type=str init={\"\"} scope=global\n"
      "BoxNew name={\"red\"} left={0} top={0} width={64} height={24} color={255}\n"
      "BoxNew name={\"blue\"} left={0} top={24} width={64} height={24} color={16711680}\n"
      "Wait time={32}\n"
      "Calc expr={results = SaveScreen(\"shot.vel\") ++ SaveScreen(\"small.vel\", 16, 12) ++ "
      "SaveScreen(\"mem:m.vel\") ++ SaveScreen(\"gone.vel\", 0, 0, FALSE, 1) ++ "
      "SaveScreen(\"kept.vel\", 0, 0, FALSE, 2) ++ SaveScreen(\"kept.vel\", 0, 0, FALSE, 2)}\n"
      "Calc expr={results = results ++ \"|\" ++ SaveScreen(\"..\\\\up.vel\") ++ "
      "SaveScreen(\"/tmp/abs.vel\") ++ SaveScreen(\"c:x.vel\") ++ SaveScreen(\"shot.png\") ++ "
      "SaveScreen(\"big.vel\", 20000, 10) ++ SaveScreen(\"neg.vel\", -1, 10) ++ "
      "SaveScreen(\"nofolder\\\\x.vel\")}\n"
      "BoxNew name={\"green\"} left={0} top={0} width={64} height={48} color={65280}\n"
      "ImgNew name={\"back\"} left={0} top={0} source={\"mem:m.vel\"} priority={5}\n"
      "Calc expr={results = results ++ \"|\" ++ GetProp(\"back\", 90)}\n"
      "Wait time={160}\n"
      "Terminate\n",
      30, "", [&dir](PlayerOptions& o) { o.screenshots.emplace_back(10, dir / "memory.png"); },
      std::string(kProject) + "ident = 1234\n");
  ASSERT_EQ(r.code, 0);
  EXPECT_TRUE(Has(r, "\"results\": \"TRUETRUETRUETRUETRUETRUE|FALSEFALSEFALSEFALSEFALSEFALSEFALSE|64\""))
      << r.vars;
  const Bytes shot = test::ReadFileBytes(dir / "out" / "shot.vel");
  std::string rows, wrongRows;
  // Each row is decoded twice: with the title's ident 1234, and with code 0 for comparison.
  for (int32_t y = 0; y < 48; ++y) {
    rows += SavedPixel(shot, 1234, 5, y) == 0xFF0000u ? 'r' : 'b';
    wrongRows += SavedPixel(shot, 0, 5, y) == 0xFF0000u ? 'r' : 'b';
  }
  // With 1234 the upper 24 rows read as red and the lower 24 as something else.
  EXPECT_EQ(rows, std::string(24, 'r') + std::string(24, 'b'));
  EXPECT_NE(wrongRows, rows) << "protected with the title's code";
  // The memory picture, shown over a green box, is the screen saved: read with the title's code.
  const TDIBSurface shown = ReadPng(test::ReadFileBytes(dir / "memory.png"), "memory.png");
  // The screenshot taken at frame 10 shows the memory picture, not the green box under it, so the
  // memory save holds the red and blue screen.
  for (int32_t y = 0; y < 48; ++y)
    ASSERT_EQ(shown.NativeToRGB(shown.GetPixel(5, y)), y < 24 ? 0xFF0000u : 0x0000FFu) << y;
  const Bytes small = test::ReadFileBytes(dir / "out" / "small.vel");
  TVellFrameList list(1234);
  list.LoadFromBytes(small, "small.vel", true, false);
  EXPECT_EQ(list.Frame(0).picture.Width(), 16);
  EXPECT_EQ(list.Frame(0).picture.Height(), 12);
  // A file saved with mode 1 exists during the run but is gone after it.
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "gone.vel")) << "mode 1: deleted at exit";
  // Nothing was written outside the title's out folder.
  EXPECT_FALSE(std::filesystem::exists(dir / "up.vel"));
  TKovaInstallSet install;
  ASSERT_TRUE(install.LoadFromFile(dir / "out" / "install.dat"));
  // kept.vel was saved twice with mode 2 but is recorded only once.
  EXPECT_EQ(install.createdFiles, std::vector<std::string>{"kept.vel"}) << "once";
}

TEST(SystemTitles, DesktopRequestsGoToThePlatformLog) {
  test::TempDir dir;
  const auto r = PlayLines(
      dir,
      "VarNew name=\"mode\" type=str init={\"\"} scope=global\n"
      "VarNew name=\"w\" type=int init={0} scope=global\n"
      "VarNew name=\"h\" type=int init={0} scope=global\n"
      "VarNew name=\"bits\" type=int init={0} scope=global\n"
      "VarNew name=\"hz\" type=int init={0} scope=global\n"
      "VarNew name=\"paper\" type=str init={\"x\"} scope=global\n"
      "VarNew name=\"tick\" type=int init={0} scope=global\n"
      "Calc expr={OpenUrl(\"HTTPS://example.org/a b\")}\n"
      "Calc expr={OpenUrl(\"mailto:someone@example.org\")}\n"
      "Calc expr={OpenUrl(\"file:///etc/passwd\")}\n"
      "Wait time={16}\n"
      "Calc expr={paper = SetWallPaper(\"wall.vel\", 2)}\n"
      "Calc expr={@MouseX = 12}\n"
      "Calc expr={@MouseY = 34}\n"
      "Calc expr={mode = GetDisplayMode(1, w, h, bits, hz) ++ GetDisplayMode(2, w, w, w, w) ++ "
      "@DisplayModeCount}\n"
      "Calc expr={tick = @PCTickCount}\n"
      "Terminate\n",
      10, "", [&dir](PlayerOptions& o) {
        o.platformLog = dir / "platform.txt";
        // Modes are given on the command line, so GetDisplayMode and @DisplayModeCount read these
        // two entries and no real display.
        o.displayModes = {{640, 480, 32, 60}, {800, 600, 16, 75}};
      });
  ASSERT_EQ(r.code, 0);
  // Each log line starts with its frame. Only the https URL is logged; the mailto and file URLs
  // are not. The wallpaper request is logged even though SetWallPaper returns FALSE. Setting
  // @MouseX alone warps to 12,0, and then @MouseY warps to 12,34.
  EXPECT_EQ(test::TextOf(dir / "platform.txt"),
            "1 openurl HTTPS://example.org/a b\n2 wallpaper wall.vel 2\n2 warp 12 0\n2 warp 12 34\n");
  // Index 1 fills the variables from the second mode (800, 600, 16, 75) and gives TRUE. Index 2
  // gives FALSE and leaves w unchanged, and the count is 2.
  EXPECT_TRUE(Has(r, "\"mode\": \"TRUEFALSE2\"")) << r.vars;
  EXPECT_TRUE(Has(r, "\"w\": 800,") && Has(r, "\"h\": 600,") && Has(r, "\"bits\": 16,") &&
              Has(r, "\"hz\": 75,"))
      << r.vars;
  EXPECT_TRUE(Has(r, "\"paper\": \"FALSE\"")) << r.vars;
  // 32 is two 16 ms frames of game time.
  EXPECT_TRUE(Has(r, "\"tick\": 32")) << "headless: the game clock";
}

TEST(SystemTitles, InputVariablesFollowTheScriptedInput) {
  test::TempDir dir;
  // Each pass of the loop is one frame. It appends a letter for each input state that is true,
  // then a dot, so the dots separate frames 1 to 7.
  const auto r = PlayLines(
      dir,
      "VarNew name=\"seen\" type=str init={\"\"} scope=global\n"
      "Label name=\"loop\"\n"
      "If cond={@LClick}\n"
      "  Calc expr={seen = seen ++ \"L\"}\n"
      "If cond={@KeyClick[13]}\n"
      "  Calc expr={seen = seen ++ \"C\"}\n"
      "If cond={@KeyPush[13]}\n"
      "  Calc expr={seen = seen ++ \"P\"}\n"
      "If cond={@KeyRepeat[13]}\n"
      "  Calc expr={seen = seen ++ \"R\"}\n"
      "If cond={@WheelUp}\n"
      "  Calc expr={seen = seen ++ \"U\"}\n"
      "If cond={@KeyPush[257]}\n"
      "  Calc expr={seen = seen ++ \"u\"}\n"
      "If cond={@KeyPush[256]}\n"
      "  Calc expr={seen = seen ++ \"d\"}\n"
      "Calc expr={seen = seen ++ \".\"}\n"
      "DoEvent\n"
      "Jump index=:loop cond={TRUE}\n",
      7, "2 ldown\n3 lup\n4 keydown 13\n5 keyup 13\n6 wheel up\n7 wheel down\n");
  ASSERT_EQ(r.code, 0);
  // Frame by frame: the press, its release, the key's frame (pressed, held and repeated at
  // once), its release, the wheel up (also element 257) and down (element 256).
  EXPECT_TRUE(Has(r, "\"seen\": \".L..CPR..Uu.d.\"")) << r.vars;
}

}  // namespace
}  // namespace kova
