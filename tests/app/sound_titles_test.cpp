// Sound in titles: the media start-up, played headless.
#include <gtest/gtest.h>

#include <cmath>

#include "app/play_title.h"
#include "media/wav_file.h"

namespace kova {
namespace {

TEST(SoundTitles, TheMediaStartUpIsTracedInOrder) {
  test::TempDir dir;
  dir.Write("src/kova.kps", "title = \"S\"\nscreen = 64 48\nstart = \"main.ksb\"\n");
  dir.Write("src/main.kss", "Label name=\"loop\"\nDoEvent\nJump index=:loop\n");
  authoring::BuildOptions build{dir / "src", dir / "out"};
  authoring::BuildTitle(build);
  PlayerOptions o;
  o.folders = {dir / "out"};
  o.headless = true;
  o.frames = 1;
  o.traceFile = dir / "trace.txt";
  ASSERT_EQ(Player(std::move(o)).Run(), 0);
  const std::string trace = test::TextOf(dir / "trace.txt");
  std::string steps;
  for (size_t at = trace.find("MediaInit."); at != std::string::npos;
       at = trace.find("MediaInit.", at + 1))
    steps += trace.substr(at + 10, trace.find('\n', at) - at - 10) + " ";
  EXPECT_EQ(steps,
            "kovaInit kovaOggmanSetUseThread TScreenManager.Create TVideoManager.Create "
            "TWmpManager.Create TOggManager.Create TCddaManager.Create TMidiManager.Create end ");
}

// A second of a 441 Hz tone at half scale, 16-bit stereo 44,100 Hz: it loops without a seam.
Bytes Tone() {
  ByteWriter w;
  for (int i = 0; i < 44100; ++i) {
    const auto v = static_cast<int16_t>(std::lround(16383 * std::sin(2 * M_PI * 441 * i / 44100.0)));
    w.U16(static_cast<uint16_t>(v));
    w.U16(static_cast<uint16_t>(v));
  }
  const Bytes pcm = w.Take();
  return WriteWav(PcmFormat{1, 2, 44100, 176400, 4, 16, 0}, pcm);
}

// Plays the tone, switches sound off and on, then stops it with a fade and waits for the end.
const char* kMain =
    "VarNew name=\"stopped\" type=int init={0} scope=global\n"
    "Sound name={\"m\"} source={\"tone.wav\"} repeat={TRUE}\n"
    "Wait time={320}\n"
    "Calc expr={@SoundON = FALSE}\n"
    "Wait time={320}\n"
    "Calc expr={@SoundON = TRUE}\n"
    "Wait time={320}\n"
    "MovieStop obj={\"m\"} fade={320} wait={TRUE}\n"
    "Calc expr={stopped = @UpdateCount}\n"
    "Label name=\"loop\"\n"
    "DoEvent\n"
    "Jump index=:loop\n";

struct Capture {
  std::string vars;
  Bytes wav;
  // The loudest sample of frames [from, to) of 16 ms.
  int Peak(int from, int to) const {
    const WavInfo info = ReadWavInfo(wav, "capture.wav");
    int best = 0;
    const size_t end = std::min(info.dataSize / 2, static_cast<size_t>(to * 16 * 44.1) * 2);
    for (size_t i = static_cast<size_t>(from * 16 * 44.1) * 2; i < end; ++i) {
      const size_t at = info.dataOffset + i * 2;
      best = std::max(best, std::abs(int{static_cast<int16_t>(wav[at] | wav[at + 1] << 8)}));
    }
    return best;
  }
};

Capture PlayTone(int64_t frames) {
  test::TempDir dir;
  dir.Write("src/kova.kps", "title = \"S\"\nscreen = 64 48\nstart = \"main.ksb\"\n");
  dir.Write("src/tone.wav", Tone());
  dir.Write("src/main.kss", kMain);
  const test::HeardTitle run = test::PlayHeardTitle(dir, frames);
  EXPECT_EQ(run.code, 0);
  return {run.vars, run.wav};
}

TEST(SoundTitles, SwitchAndFadeOutShapeTheCaptureAndRunsRepeat) {
  const Capture c = PlayTone(100);
  const WavInfo info = ReadWavInfo(c.wav, "capture.wav");
  EXPECT_EQ(info.dataSize, size_t{100} * 16 * 441 / 10 * 4) << "every sample of the game time";
  EXPECT_GT(c.Peak(2, 19), 16000) << "the tone at full volume";
  EXPECT_EQ(c.Peak(23, 39), 0) << "sound switched off";
  EXPECT_GT(c.Peak(43, 59), 16000) << "and on again";
  // The fade-out over 320 ms (20 frames) first drops to half the range, then to silence; the
  // command waits for the sound to go.
  EXPECT_LT(c.Peak(70, 78), 16000);
  EXPECT_EQ(c.Peak(85, 100), 0);
  EXPECT_NE(c.vars.find("\"stopped\": 8"), std::string::npos) << c.vars;
  EXPECT_EQ(PlayTone(100).wav, c.wav) << "two headless runs take the same samples";
}

}  // namespace
}  // namespace kova
