// Movies in titles, played headless: the picture shown at a frame, overlays above the scene,
// ends, fades, and the soundtrack in the capture.
#include <gtest/gtest.h>

#include <cmath>

#include "app/play_title.h"
#include "media/avi_writer.h"
#include "media/wav_file.h"

namespace kova {
namespace {

// Frame i of the clips: a flat colour that names it.
uint32_t ColourOf(int i) {
  return static_cast<uint32_t>((i * 25) << 16 | (255 - i * 20) << 8 | 0x40);
}

// 64 x 48 at 10 frames a second for one second; with a soundtrack, silence and then a tone
// from 500 ms (frame 5).
Bytes Clip(bool sound) {
  test::AviClip avi;
  avi.colour = ColourOf;
  if (sound) {
    avi.audioRate = 44100;
    for (int i = 0; i < 44100; ++i)
      avi.audio.push_back(i < 22050 ? 0 : static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * 441 * i / 44100.0))));
  }
  return test::WriteAvi(avi);
}

struct MovieRun {
  int code = -1;
  std::string vars;
  std::map<int64_t, TDIBSurface> shots;
};

// Plays `main` with the clip as clip.avi, 50 ms a frame.
MovieRun PlayMovieTitle(const std::string& main, int64_t frames, const std::vector<int64_t>& shots, bool sound = false) {
  test::TempDir dir;
  dir.Write("src/kova.kps", "title = \"V\"\nscreen = 160 120\nstart = \"main.ksb\"\n");
  dir.Write("src/clip.avi", Clip(sound));
  dir.Write("src/main.kss", main);
  dir.Write("src/end.kss", "Calc expr={ended = ended + 1}\n");
  authoring::BuildOptions build{dir / "src", dir / "out"};
  authoring::BuildTitle(build);
  PlayerOptions o;
  o.folders = {dir / "out"};
  o.headless = true;
  o.stepMs = 50;
  o.frames = frames;
  o.dumpVarsAtExit = dir / "vars.json";
  for (int64_t at : shots)
    o.screenshots.emplace_back(at, test::ShotPath(dir, at));
  MovieRun r;
  r.code = Player(std::move(o)).Run();
  r.vars = test::TextOf(dir / "vars.json");
  for (int64_t at : shots)
    if (std::filesystem::exists(test::ShotPath(dir, at)))
      r.shots.emplace(at, ReadPng(test::ReadFileBytes(test::ShotPath(dir, at)), "shot.png"));
  return r;
}

uint32_t Pixel(const TDIBSurface& s, int32_t x, int32_t y) { return s.NativeToRGB(s.GetPixel(x, y)); }

std::string Main(const std::string& movieProps) {
  return "VarNew name=\"ended\" type=int init={0} scope=global\n"
         "BoxNew name={\"under\"} width={160} height={120} color={0} priority={-1}\n"
         "Movie name={\"m\"} source={\"clip.avi\"} onplayend={\"end.ksb\"} " + movieProps + "\n"
         "BoxNew name={\"above\"} left={40} top={30} width={10} height={10} color={255} priority={5}\n"
         "Label name=\"loop\"\nDoEvent\nJump index=:loop\n";
}

TEST(MovieTitles, TheFrameOfTheClockShowsAndAnOverlayLiesAboveEverything) {
  for (const bool overlay : {true, false}) {
    SCOPED_TRACE(overlay ? "overlay" : "picture");
    const MovieRun run = PlayMovieTitle(Main(overlay ? "" : "overlay={FALSE}"), 30, {12, 30});
    ASSERT_EQ(run.code, 0);
    // Played from the first frame (clock 50): at clock 600 the movie is at 550 ms, frame 5.
    const TDIBSurface& at600 = run.shots.at(12);
    EXPECT_EQ(Pixel(at600, 10, 10), ColourOf(5));
    EXPECT_EQ(Pixel(at600, 45, 35), overlay ? ColourOf(5) : 0xFF0000u) << "the box above it";
    EXPECT_NE(run.vars.find("\"ended\": 1"), std::string::npos) << "OnPlayEnd once\n" << run.vars;
  }
}

TEST(MovieTitles, RepeatSeekAndStop) {
  const MovieRun repeat = PlayMovieTitle(Main("repeat={TRUE}"), 30, {24});
  // At clock 1200 a repeating movie is at 150 ms again.
  EXPECT_EQ(Pixel(repeat.shots.at(24), 10, 10), ColourOf(1));
  EXPECT_NE(repeat.vars.find("\"ended\": 0"), std::string::npos) << repeat.vars;
  const MovieRun seek = PlayMovieTitle(
      "VarNew name=\"ended\" type=int init={0} scope=global\n"
      "Movie name={\"m\"} source={\"clip.avi\"}\n"
      "SetProp obj={\"m\"} prop={44} value={700}\n"
      "VarNew name=\"count\" type=int init={GetProp(\"m\", 45)} scope=global\n"
      "Wait time={100}\n"
      "MovieStop obj={\"m\"} fade={200} wait={TRUE}\n"
      "VarNew name=\"gone\" type=int init={Exists(\"m\")} scope=global\n"
      "Label name=\"loop\"\nDoEvent\nJump index=:loop\n",
      12, {2});
  EXPECT_EQ(Pixel(seek.shots.at(2), 10, 10), ColourOf(7)) << "seeked to 700 ms";
  EXPECT_NE(seek.vars.find("\"count\": 1000"), std::string::npos) << seek.vars;
  EXPECT_NE(seek.vars.find("\"gone\": 0"), std::string::npos) << "the fade-out deleted it\n" << seek.vars;
}

TEST(MovieTitles, TheSoundtrackToneStartsWithFrameFive) {
  test::TempDir dir;
  dir.Write("src/kova.kps", "title = \"V\"\nscreen = 160 120\nstart = \"main.ksb\"\n");
  dir.Write("src/clip.avi", Clip(true));
  dir.Write("src/main.kss", "Movie name={\"m\"} source={\"clip.avi\"}\nLabel name=\"loop\"\nDoEvent\nJump index=:loop\n");
  const test::HeardTitle run = test::PlayHeardTitle(dir, 80);
  ASSERT_EQ(run.code, 0);
  const WavInfo info = ReadWavInfo(run.wav, "capture.wav");
  int64_t loud = -1;
  for (size_t i = 0; i < info.dataSize / 2 && loud < 0; ++i) {
    const size_t at = info.dataOffset + i * 2;
    if (std::abs(int{static_cast<int16_t>(run.wav[at] | run.wav[at + 1] << 8)}) > 1000) loud = static_cast<int64_t>(i / 2);
  }
  // The soundtrack begins with the first sample of the frame that played it (clock 0 to 16).
  ASSERT_GE(loud, 0);
  EXPECT_NEAR(static_cast<double>(loud) / 44.1, 500.0, 30.0);
  EXPECT_EQ(test::PlayHeardTitle(dir, 80).wav, run.wav) << "two runs take the same samples";
}

}  // namespace
}  // namespace kova
