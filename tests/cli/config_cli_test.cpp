// `kova config` and `kova play /config` as a user runs them.
#include <gtest/gtest.h>

#include "testutil/run_kova.h"
#include "testutil/temp_dir.h"

namespace kova {
namespace {

using test::RunKova;

// The file's bytes are turned into a string unchanged, so "\r\n" line ends stay visible to the
// comparisons.
std::string Read(const std::filesystem::path& p) {
  const Bytes b = test::ReadFileBytes(p);
  return std::string(b.begin(), b.end());
}

// Show prints the file found under --home and then every setting. Keys missing from the file print
// their defaults, and DelayTime=250 in the file is shown as 200. The file is named "Game.INI", so
// it is found even though its name differs in case from "game.ini".
TEST(ConfigCli, ShowsTheEffectiveSettings) {
  test::TempDir dir;
  const auto file = dir.Write("Game.INI", "[Sound]\r\nDirectSound=0\r\nDelayTime=250\r\n");
  const auto r = RunKova({"config", "--home", dir.Path().string(), "show"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "file: " + file.string() +
                       "\nSound.DirectSound=0\nSound.DelayTime=200\nDisplay.IntegerScaling=0\n"
                       "Sound.SoundFont=\nDisplay.Scale=auto\nDisplay.Filter=auto\n"
                       "Input.Gamepad=1\nAccess.Speak=0\nAccess.SpeakRuby=0\n");
}

// Keys are matched regardless of case, and an existing line keeps its spelling: 999 is written as
// "DelayTime=500". "MIDI.SoundFont" is added as "SoundFont" inside the existing [Sound] section.
// The comment line, the [Other] section, the CRLF line ends and the space in the value all stay as
// they were.
TEST(ConfigCli, SetWritesThoseKeysAndKeepsTheRest) {
  test::TempDir dir;
  const auto file =
      dir.Write("game.ini", "; mine\r\n[Sound]\r\nDelayTime=300\r\n[Other]\r\nKeep=this\r\n");
  const auto r = RunKova({"config", "--home", dir.Path().string(), "set", "sound.delaytime=999",
                          "MIDI.SoundFont=/fonts/a b.sf2"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Read(file),
            "; mine\r\n[Sound]\r\nDelayTime=500\r\nSoundFont=/fonts/a b.sf2\r\n[Other]\r\n"
            "Keep=this\r\n");
}

// Each bad request exits with 2 and a hint about the accepted form. The file's LF-ended text stays
// byte for byte the same afterwards. A --home folder that does not exist makes show exit with 1
// instead.
TEST(ConfigCli, UsageErrorsChangeNothing) {
  test::TempDir dir;
  const std::string before = "[Sound]\nDelayTime=300\n";
  const auto file = dir.Write("game.ini", before);
  const std::string home = dir.Path().string();
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"config", "--home", home, "set", "Sound.Volume=3"}, "Sound.DelayTime"},
      {{"config", "--home", home, "set", "Sound.DirectSound=yes"}, "0 or 1"},
      {{"config", "--home", home, "set", "Sound.DelayTime=abc"}, "milliseconds"},
      {{"config", "--home", home, "set", "Display.Scale=0"}, "auto or a whole multiple"},
      {{"config", "--home", home, "set"}, "SECTION.KEY=VALUE"},
      {{"config", "--home", home, "remove"}, "show or set"},
      {{"config", "--home", home}, "show or set"},
  };
  for (const auto& c : cases) {
    const auto r = RunKova(c.args);
    EXPECT_EQ(r.code, 2) << c.args.back();
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(Read(file), before);
  const auto missing = RunKova({"config", "--home", (dir / "nowhere").string(), "show"});
  EXPECT_EQ(missing.code, 1);
}

TEST(ConfigCli, DialogNeedsAWindow) {
  test::TempDir dir;
  const std::string before = "[Sound]\nDelayTime=300\n";
  const auto file = dir.Write("game.ini", before);
  // Headless play cannot open the settings dialog, so it fails with exit code 1, names a window in
  // the message, and leaves the file untouched.
  const auto r = RunKova({"play", "/config", dir.Path().string(), "--headless"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("window"), std::string::npos) << r.err;
  EXPECT_EQ(Read(file), before);
}

}  // namespace
}  // namespace kova
