// The player's everyday comforts in headless runs: pages read aloud into the speech log (with
// ruby when asked), F12 screenshots in the pictures folder, and a scripted game controller that
// moves the pointer and clicks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "app/page_reader.h"
#include "app/play_title.h"
#include "app/player_io.h"
#include "app/screenshots.h"
#include "common/cp932.h"
#include "expr/datetime.h"

namespace kova {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProject = "title = \"Desk\"\nscreen = 64 48\nstart = \"main.ksb\"\n";

// Reads a text file into its lines; a file that was never written gives an empty vector, because
// the stream fails and the loop never runs.
std::vector<std::string> LinesOf(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// ---- Reading aloud ----

TEST(ReadAloud, AnUtteranceIsOneLineOfAtMostFourThousandCharacters) {
  // The full-width space is not a control character, so it survives inside the line, while the
  // trailing ASCII space is trimmed away.
  EXPECT_EQ(Utterance(*cp932::FromUtf8("「やあ」\r\n\r\n　と言った。 ")), "「やあ」 　と言った。")
      << "line breaks and runs of control characters become one space; the ends are trimmed";
  // The literal is split after \x01 so that the hex escape stops there; written as \x01c it would
  // become the single byte 0x1c.
  EXPECT_EQ(Utterance("a\tb\x01" "c"), "a b c");
  EXPECT_EQ(Utterance(""), "");
  // Two-byte characters count as one each; the cut falls on a character.
  std::string page;
  // Five thousand two-byte characters go past the limit, so the cut has to fall somewhere inside
  // the run.
  for (int i = 0; i < 5000; ++i) page += *cp932::FromUtf8("あ");
  const std::string u = Utterance(page);
  // The result is measured in bytes, and each あ that is kept takes three of them, so this size
  // means exactly kMaxUtterance characters survived.
  EXPECT_EQ(u.size(), kMaxUtterance * 3);
  EXPECT_EQ(Utterance(std::string(3999, 'x') + "\r\nyz").size(), 4000u)
      << "the space counts: 3,999 x, a space, and nothing of yz";
}

TEST(ReadAloud, PagesAreLoggedInOrderAndStopOnlyEndsTheirOwnBox) {
  test::TempDir dir;
  const fs::path log = dir / "log.txt";
  {
    // The log goes through a raw FILE, which is closed before it is read back so that every
    // written line is flushed.
    std::FILE* f = std::fopen(log.c_str(), "w");
    PageReader reader(false, nullptr, f);
    reader.ReadPage(7, "one");
    // Box 8 is not the one being read, so this Stop leaves box 7's reading alone and "two" still
    // follows "one".
    reader.Stop(8);  // another box: nothing
    reader.ReadPage(8, "\r\n");  // nothing to say: no line
    reader.ReadPage(7, "two");
    std::fclose(f);
  }
  EXPECT_EQ(LinesOf(log), (std::vector<std::string>{"one", "two"}));
}

// Three pages split by CLEAR, with a ruby, a link and a BR. Property 44 is set to 1, and then to 2
// twice; the repeated 2 lets the test check that a page shown again is not read a second time.
constexpr const char* kStory =
    "MesNew name={\"mes\"} width={64} height={48} fontheight={12}\n"
    "TextIns text=<<END box={\"mes\"}\n"
    "一頁目、<RUBY VALUE=\"あき\">秋</RUBY>の<A HREF=\"x\">空</A>。<CLEAR>\n"
    "二頁目。<BR>続き<CLEAR>\n"
    "三頁目。\n"
    "END\n"
    "Wait time={100}\n"
    "SetProp obj={\"mes\"} prop={44} value={1}\n"
    "Wait time={100}\n"
    "SetProp obj={\"mes\"} prop={44} value={2}\n"
    "SetProp obj={\"mes\"} prop={44} value={2}\n"
    "Wait time={100}\n"
    "Terminate\n";

// An empty gameIni writes no game.ini. The callback writes the file into the output folder and
// turns on speaking and the log path for that run. The result is the log's lines, which are empty
// when nothing was spoken.
std::vector<std::string> SpokenPages(const std::string& gameIni, bool speak) {
  test::TempDir dir;
  dir.Write("src/kova.kps", kProject);
  dir.Write("src/main.kss", kStory);
  const auto r = test::PlaySourceTitle(dir, 60, {}, test::kNoLogs, {}, std::nullopt,
                                       [&](PlayerOptions& o) {
                                         if (!gameIni.empty()) dir.Write("out/game.ini", gameIni);
                                         o.speak = speak;
                                         o.speechLog = dir / "speech.txt";
                                       });
  EXPECT_EQ(r.code, 0);
  return LinesOf(dir / "speech.txt");
}

TEST(ReadAloud, TheSpeechLogHasEveryPageInOrderWithRubyWhenAsked) {
  // The link keeps only its text 空, and the BR becomes one space, as line breaks do in an
  // utterance.
  const std::vector<std::string> base{"一頁目、秋の空。", "二頁目。 続き", "三頁目。"};
  EXPECT_EQ(SpokenPages({}, true), base) << "--speak; the same page shown again is not read twice";
  EXPECT_EQ(SpokenPages("[Access]\nSpeak=1\n", false), base) << "game.ini alone";
  // SpeakRuby swaps the ruby's base 秋 for its reading あき; the other pages have no ruby and stay
  // the same.
  EXPECT_EQ(SpokenPages("[Access]\nSpeak=1\nSpeakRuby=1\n", false),
            (std::vector<std::string>{"一頁目、あきの空。", "二頁目。 続き", "三頁目。"}));
  EXPECT_TRUE(SpokenPages({}, false).empty()) << "nothing is read unless asked";
}

// ---- Screenshots ----

TEST(Screenshots, NamesCarryTheTitleTheTimeAndACounter) {
  const long double t = EncodeDate(2026, 12, 14) + EncodeTime(9, 5, 7);
  EXPECT_EQ(ScreenshotName("My Title", t, 1), "My Title 2026-12-14 09-05-07.png");
  // Counter 1 gets no suffix; any later counter adds " (n)" before the extension.
  EXPECT_EQ(ScreenshotName("My Title", t, 3), "My Title 2026-12-14 09-05-07 (3).png");
  EXPECT_EQ(ScreenshotName("a/b:c\\d*?", t, 1), "a_b_c_d__ 2026-12-14 09-05-07.png");
  // A title of ".." or an empty title falls back to the name Kova.
  EXPECT_EQ(ScreenshotName("..", t, 1), "Kova 2026-12-14 09-05-07.png");
  EXPECT_EQ(ScreenshotName("", t, 1), "Kova 2026-12-14 09-05-07.png");
}

TEST(Screenshots, AnExistingFileIsNeverReplaced) {
  test::TempDir dir;
  const long double t = EncodeDate(2026, 1, 2);
  const Bytes one{1}, two{2}, three{3};
  // The second save at the same timestamp gets (2). The planted (3) is then skipped, so the third
  // save lands on (4) and the planted file keeps its contents.
  const fs::path first = SaveScreenshot(dir / "Kova", "T", t, one);
  const fs::path second = SaveScreenshot(dir / "Kova", "T", t, two);
  dir.Write("Kova/T 2026-01-02 00-00-00 (3).png", "not mine");
  const fs::path fourth = SaveScreenshot(dir / "Kova", "T", t, three);
  EXPECT_EQ(first.filename(), "T 2026-01-02 00-00-00.png");
  EXPECT_EQ(second.filename(), "T 2026-01-02 00-00-00 (2).png");
  EXPECT_EQ(fourth.filename(), "T 2026-01-02 00-00-00 (4).png");
  EXPECT_EQ(test::ReadFileBytes(first), one);
  EXPECT_EQ(test::ReadFileBytes(second), two);
  EXPECT_EQ(test::TextOf(dir / "Kova/T 2026-01-02 00-00-00 (3).png"), "not mine");
  EXPECT_EQ(test::ReadFileBytes(fourth), three);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Kova"), fs::directory_iterator()), 4);
}

// Points the pictures folder somewhere for one test.
class PicturesIn {
 public:
  // Remembers whether the variable was set and its old value, so that the destructor can put it
  // back or unset it and later tests see the environment unchanged.
  explicit PicturesIn(const fs::path& folder) {
    const char* old = std::getenv("XDG_PICTURES_DIR");
    if (old) old_ = old;
    had_ = old != nullptr;
    setenv("XDG_PICTURES_DIR", folder.c_str(), 1);
  }
  ~PicturesIn() {
    if (had_)
      setenv("XDG_PICTURES_DIR", old_.c_str(), 1);
    else
      unsetenv("XDG_PICTURES_DIR");
  }

 private:
  std::string old_;
  bool had_ = false;
};

// Adds @KeyPush[123] to seen each frame and bumps property 3 of box b by one each frame, so the
// screen differs from frame to frame.
constexpr const char* kKeyWatcher =
    "VarNew name=\"seen\" type=int init={0} scope=global\n"
    "BoxNew name={\"b\"} width={64} height={48} color={255}\n"
    "Label name=\"loop\"\n"
    "Calc expr={seen = seen + @KeyPush[123]}\n"
    "SetProp obj={\"b\"} prop={3} value={GetProp(\"b\", 3) + 1}\n"
    "DoEvent\n"
    "Jump index=:loop cond={TRUE}\n";

TEST(Screenshots, F12SavesTheScreenOfThatFrameAndTheTitleNeverSeesIt) {
  test::TempDir dir;
  PicturesIn pictures(dir / "pics");
  dir.Write("src/kova.kps", kProject);
  dir.Write("src/main.kss", kKeyWatcher);
  // Key 123 goes down at frames 5 and 8, and the harness also takes its own screenshots at those
  // frames for comparison.
  const auto r = test::PlaySourceTitle(dir, 12, "5 keydown 123\n6 keyup 123\n8 keydown 123\n",
                                       test::kNoLogs, {5, 8});
  ASSERT_EQ(r.code, 0);
  // seen staying 0 shows that the key press never reached the title's script.
  EXPECT_NE(r.vars.find("\"seen\": 0"), std::string::npos) << r.vars;
  const fs::path folder = dir / "pics/Kova";
  // The names carry 2000-01-01 00-00-00, the clock time the headless run reports; the second shot
  // in the same second gets (2).
  const fs::path a = folder / "Desk 2000-01-01 00-00-00.png";
  const fs::path b = folder / "Desk 2000-01-01 00-00-00 (2).png";
  ASSERT_TRUE(fs::exists(a) && fs::exists(b));
  // Each saved file equals the harness screenshot of the frame in which the key went down.
  EXPECT_EQ(test::ReadFileBytes(a), test::ReadFileBytes(test::ShotPath(dir, 5)));
  EXPECT_EQ(test::ReadFileBytes(b), test::ReadFileBytes(test::ShotPath(dir, 8)));
  EXPECT_NE(test::ReadFileBytes(a), test::ReadFileBytes(b)) << "the box moved between the two";
}

TEST(Screenshots, AFolderThatCannotBeWrittenDoesNotStopPlay) {
  // Permission bits do not stop root, so the unwritable-folder case cannot be set up.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  test::TempDir dir;
  // The placeholder file creates pics before it is made read-only; mode 0555 then forbids creating
  // the Kova subfolder inside it.
  dir.Write("pics/keep", "");
  ::chmod((dir / "pics").c_str(), 0555);
  PicturesIn pictures(dir / "pics");
  dir.Write("src/kova.kps", kProject);
  dir.Write("src/main.kss", kKeyWatcher);
  const auto r = test::PlaySourceTitle(dir, 10, "3 keydown 123\n");
  ::chmod((dir / "pics").c_str(), 0755);
  EXPECT_EQ(r.code, 0);
  EXPECT_FALSE(fs::exists(dir / "pics/Kova"));
}

TEST(Screenshots, APicturesFolderThatIsAFileDoesNotStopPlay) {
  test::TempDir dir;
  // A plain file stands where the pictures folder should be, so creating the folder beneath it
  // must fail.
  dir.Write("pics", "a file where the folder should be");
  PicturesIn pictures(dir / "pics");
  dir.Write("src/kova.kps", kProject);
  dir.Write("src/main.kss", kKeyWatcher);
  const auto r = test::PlaySourceTitle(dir, 10, "3 keydown 123\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.vars.find("\"seen\": 0"), std::string::npos) << r.vars;
}

// ---- Game controllers ----

TEST(Gamepad, ScriptedInputNamesControllerEvents) {
  // "down" and "up" both parse to text "button", with b set to 1 or 0. An axis event carries the
  // axis index in a and the raw value in b.
  const auto in = ParseScriptedInput(
      "1 pad plug\n2 pad axis leftx -32768\n3 pad down a\n4 pad up dpleft\n5 pad unplug\n");
  ASSERT_EQ(in.size(), 5u);
  EXPECT_EQ(in[0].text, "plug");
  EXPECT_EQ(in[1].text, "axis");
  EXPECT_EQ(in[1].a, 0);
  EXPECT_EQ(in[1].b, -32768);
  EXPECT_EQ(in[2].text, "button");
  EXPECT_EQ(in[2].a, static_cast<int>(PadButton::kA));
  EXPECT_EQ(in[2].b, 1);
  EXPECT_EQ(in[3].a, static_cast<int>(PadButton::kLeft));
  EXPECT_EQ(in[3].b, 0);
  EXPECT_EQ(in[4].text, "unplug");
  // Each line must throw: a missing verb, the verb "press", button x, axis rightx, an axis with no
  // value, and lefty with 40000.
  for (const char* bad : {"1 pad\n", "1 pad press a\n", "1 pad down x\n", "1 pad axis rightx 5\n",
                          "1 pad axis leftx\n", "1 pad axis lefty 40000\n"})
    EXPECT_THROW(ParseScriptedInput(bad), Error) << bad;
}

TEST(Gamepad, AVirtualControllerMovesThePointerAndClicksABox) {
  test::TempDir dir;
  dir.Write("src/kova.kps", kProject);
  dir.Write("src/main.kss",
            "VarNew name=\"hits\" type=int init={0} scope=global\n"
            "VarNew name=\"where\" type=str init={\"\"} scope=global\n"
            "VarNew name=\"ups\" type=int init={0} scope=global\n"
            "VarNew name=\"escapes\" type=int init={0} scope=global\n"
            "BoxNew name={\"target\"} left={40} top={4} width={10} height={10} color={255} "
            "onlbtndown={\"hit.ksb\"} onlbtnup={\"up.ksb\"}\n"
            "Label name=\"loop\"\n"
            "Calc expr={escapes = escapes + @KeyPush[27]}\n"
            "DoEvent\n"
            "Jump index=:loop cond={TRUE}\n");
  // Records the pointer position at the moment of the press, which is read back below to check
  // where the stick moved it.
  dir.Write("src/hit.kss", "Calc expr={hits = hits + 1}\nCalc expr={where = @MouseX ++ \",\" ++ @MouseY}\n");
  dir.Write("src/up.kss", "Calc expr={ups = ups + 1}\n");
  // The pointer starts at (2, 8); the stick pushes right until it is over the box, A clicks;
  // Start is Escape; then A is held while the controller is pulled out.
  const std::string input =
      "1 move 2 8\n2 pad plug\n3 pad axis leftx 32767\n12 pad axis leftx 0\n16 pad down a\n"
      "17 pad up a\n20 pad down start\n21 pad up start\n24 pad down a\n26 pad unplug\n";
  const auto r = test::PlaySourceTitle(dir, 30, input);
  ASSERT_EQ(r.code, 0);
  // Two hits come from A at frames 16 and 24. The second up comes from the unplug at 26 while A is
  // still held.
  EXPECT_NE(r.vars.find("\"hits\": 2,"), std::string::npos) << r.vars;
  EXPECT_NE(r.vars.find("\"ups\": 2,"), std::string::npos)
      << "the unplugged controller released A: " << r.vars;
  EXPECT_NE(r.vars.find("\"escapes\": 1\n"), std::string::npos) << r.vars;
  // Nine frames of 16 ms from 240 px/s upwards: from x 2 into the box (40..49).
  const size_t at = r.vars.find("\"where\": \"");
  ASSERT_NE(at, std::string::npos);
  // The offset 10 is the length of the key text "where": " (with its quotes, colon and space), so
  // atoi starts at the x digits.
  const int x = std::atoi(r.vars.c_str() + at + 10);
  EXPECT_GE(x, 40) << r.vars;
  EXPECT_LT(x, 50) << r.vars;
  EXPECT_NE(r.vars.find(",8\""), std::string::npos) << "the stick moved only sideways: " << r.vars;
}

TEST(Gamepad, Game_iniTurnsControllersOff) {
  test::TempDir dir;
  dir.Write("src/kova.kps", kProject);
  dir.Write("src/main.kss",
            "VarNew name=\"x\" type=int init={0} scope=global\n"
            "Label name=\"loop\"\nCalc expr={x = @MouseX}\nDoEvent\nJump index=:loop cond={TRUE}\n");
  // game.ini sets Gamepad=0, so the stick push is ignored and x stays at the 2 set by the mouse
  // move.
  const auto r = test::PlaySourceTitle(
      dir, 12, "1 move 2 8\n2 pad plug\n3 pad axis leftx 32767\n", test::kNoLogs, {},
      std::nullopt, [&](PlayerOptions&) { dir.Write("out/game.ini", "[Input]\nGamepad=0\n"); });
  EXPECT_NE(r.vars.find("\"x\": 2"), std::string::npos) << r.vars;
}

}  // namespace
}  // namespace kova
