// The player as an object: how windowed runs take their chance and their date, and registries
// that belong to one player.
#include "app/player.h"

#include <gtest/gtest.h>

#include "app/play_title.h"
#include "expr/datetime.h"

namespace kova {
namespace {

// A wall clock that moves only by the player's own sleeps.
class FakeTime : public TimeSource {
 public:
  uint64_t now = 5000;
  uint64_t MonotonicMs() override { return now; }
  void Sleep(uint32_t ms) override { now += ms; }
  long double LocalNow() override { return EncodeDate(2031, 7, 9) + EncodeTime(21, 4, 5, 0); }
  uint32_t UtcMsOfDay() override { return 45296789; }
};

const char* kProject = "title = \"T\"\nscreen = 64 48\nstart = \"main.ksb\"\n";

// Builds the title and returns options for playing it, the variables dumped at exit.
PlayerOptions TitleOptions(const test::TempDir& dir, const std::string& main) {
  dir.Write("src/kova.kps", kProject);
  dir.Write("src/main.kss", main);
  authoring::BuildTitle({dir / "src", dir / "out", std::nullopt});
  PlayerOptions o;
  o.folders = {dir / "out"};
  o.frames = 50;
  o.dumpVarsAtExit = dir / "vars.json";
  return o;
}

int32_t FirstRandom(uint32_t seed, int32_t n) {
  TSysFuncMan f;
  f.SetRandomSeed(seed);
  return f.Random(n);
}

const char* kChanceAndDate =
    "VarNew name=\"r\" type=int init={Random(1000000)} scope=global\n"
    "VarNew name=\"y\" type=int init={@Year} scope=global\n"
    "VarNew name=\"mo\" type=int init={@Month} scope=global\n"
    "VarNew name=\"d\" type=int init={@Day} scope=global\n"
    "VarNew name=\"h\" type=int init={@Hour} scope=global\n"
    "VarNew name=\"tick\" type=int init={@PCTickCount} scope=global\n"
    "Terminate\n";

std::string Expected(int32_t r, int y, int mo, int d, int h, int64_t tick) {
  return "{\n  \"r\": " + std::to_string(r) + ",\n  \"y\": " + std::to_string(y) +
         ",\n  \"mo\": " + std::to_string(mo) + ",\n  \"d\": " + std::to_string(d) +
         ",\n  \"h\": " + std::to_string(h) + ",\n  \"tick\": " + std::to_string(tick) + "\n}\n";
}

// Where a run takes its chance and its date: a windowed run from the machine (here a fake one),
// a headless run from fixed defaults, either from --seed and --date when given.
TEST(Player, ChanceAndDateFollowTheKindOfRunAndTheOptions) {
  struct Case {
    const char* what;
    bool headless;
    std::optional<uint32_t> seed;
    std::optional<std::string> date;
    std::string expected;
  };
  const Case cases[] = {
      {"windowed: time-of-day seed, real date and tick", false, std::nullopt, std::nullopt,
       Expected(FirstRandom(45296789, 1000000), 2031, 7, 9, 21, 5000)},
      // Only the calendar follows the given start; the tick stays the machine's.
      {"windowed with --seed and --date", false, 77, "2010-03-04T05:06:07",
       Expected(FirstRandom(77, 1000000), 2010, 3, 4, 5, 5000)},
      // The first frame has already counted its 16 ms of play time.
      {"headless defaults", true, std::nullopt, std::nullopt,
       Expected(FirstRandom(0, 1000000), 2000, 1, 1, 0, 16)},
      {"headless with --seed and --date", true, 5, "2020-12-31T23:00:00",
       Expected(FirstRandom(5, 1000000), 2020, 12, 31, 23, 16)},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    FakeTime time;
    PlayerOptions o = TitleOptions(dir, kChanceAndDate);
    o.headless = c.headless;
    o.time = &time;
    o.openWindow = false;
    o.seed = c.seed;
    o.date = c.date;
    ASSERT_EQ(Player(std::move(o)).Run(), 0) << c.what;
    EXPECT_EQ(test::TextOf(dir / "vars.json"), c.expected) << c.what;
  }
}

TEST(Player, TwoPlayersInOneProcessKeepTheirOwnRegistrations) {
  const char* main =
      "VarNew name=\"port\" type=str init={@MidiPort} scope=global\n"
      "VarNew name=\"s\" type=str init={IntToStr(7)} scope=global\n"
      "Terminate\n";
  test::TempDir dirA, dirB;
  PlayerOptions a = TitleOptions(dirA, main);
  PlayerOptions b = TitleOptions(dirB, main);
  a.headless = b.headless = true;
  Player first(std::move(a));
  Player second(std::move(b));
  first.SysVars().Register(kSysMidiPort, SysVarSource::Str([] { return std::string("synth"); }));
  first.Functions().Register(kFnIntToStr, [](FuncCall& c) { c.D().SetStr("seven"); });
  ASSERT_EQ(first.Run(), 0);
  ASSERT_EQ(second.Run(), 0);
  EXPECT_EQ(test::TextOf(dirA / "vars.json"), "{\n  \"port\": \"synth\",\n  \"s\": \"seven\"\n}\n");
  // The second player's own source: its MIDI manager's device.
  EXPECT_EQ(test::TextOf(dirB / "vars.json"), "{\n  \"port\": \"MIDIマッパー\",\n  \"s\": \"7\"\n}\n");
}

TEST(Player, MediaAndAudioStepsRunOncePerFrame) {
  test::TempDir dir;
  PlayerOptions o = TitleOptions(dir, "Wait time={10000}\nTerminate\n");
  o.headless = true;
  o.frames = 7;
  Player p(std::move(o));
  std::string order;
  p.SetMediaHook([&] { order += 'm'; });
  p.SetAudioHook([&] { order += 'a'; });
  ASSERT_EQ(p.Run(), 0);
  EXPECT_EQ(order, "mamamamamamama");
}

}  // namespace
}  // namespace kova
