// 'kova media info' as an author runs it on sound files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/codecs.h"
#include "media/avi_writer.h"
#include "media/fixtures.h"
#include "media/pcm.h"
#include "media/wav_file.h"
#include "testutil/run_kova.h"
#include "testutil/temp_dir.h"

namespace kova {
namespace {

using test::RunKova;

// Each case writes a file under its name and compares the whole info text. Mono 16-bit at 22050 Hz
// gives 22050 x 2 = 44100 bytes a second, so one second is bytes=44100 and length=1000. Stereo at
// 48000 Hz, reported as 16-bit, gives 48000 x 4 = 192000 a second, so half a second is 96000 bytes
// and length 500.
TEST(MediaCli, InfoPrintsTheDecodedFormatSizeAndLength) {
  const test::TempDir dir;
  const PcmFormat mono = MakePcmFormat(1, 22'050, 16);
  const PcmFormat deep = MakePcmFormat(2, 48'000, 24);
  const struct {
    std::string name;
    Bytes file;
    std::string expected;
  } cases[] = {
      {"voice.WAV", WriteWav(mono, test::Tone(mono, 440, 1.0)),
       "kind=wav\ntag=1\nchannels=1\nrate=22050\navgbytes=44100\nalign=2\nbits=16\n"
       "bytes=44100\nlength=1000\n"},
      // 24 bits come out as 16.
      {"deep.wav", WriteWav(deep, test::Tone(deep, 440, 0.5)),
       "kind=wav\ntag=1\nchannels=2\nrate=48000\navgbytes=192000\nalign=4\nbits=16\n"
       "bytes=96000\nlength=500\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // dir.Write returns the written path. "voice.WAV" shows an upper-case extension is accepted.
    const auto r = RunKova({"media", "info", dir.Write(c.name, c.file).string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.expected);
  }
}

// For compressed files only the kind line and one field each are checked.
TEST(MediaCli, InfoNamesTheKindOfCompressedFiles) {
  const test::TempDir dir;
  const auto ogg = RunKova({"media", "info", dir.Write("a.ogg", test::OggTone(0.5)).string()});
  EXPECT_EQ(ogg.code, 0) << ogg.err;
  EXPECT_EQ(ogg.out.substr(0, 9), "kind=ogg\n");
  EXPECT_NE(ogg.out.find("\nlength=500\n"), std::string::npos) << ogg.out;
  const auto wma = RunKova({"media", "info", dir.Write("b.asf", test::WmaTone(0.5)).string()});
  EXPECT_EQ(wma.code, 0) << wma.err;
  EXPECT_EQ(wma.out.substr(0, 9), "kind=wma\n");
  EXPECT_NE(wma.out.find("\nrate=44100\n"), std::string::npos) << wma.out;
}

// Undecodable files exit 1 and command-line errors exit 2. Each case checks that stderr holds the
// given text and stdout stays empty; for bad.wav that text is the decoder's own message.
TEST(MediaCli, FilesThatCannotBeDecodedExitWithTheMessage) {
  const test::TempDir dir;
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"media", "info", dir.Write("bad.wav", "RIFF....WAVEjunk").string()},
       1,
       "サウンドデータが不正です"},
      {{"media", "info", dir.Write("bad.ogg", "OggS").string()}, 1, "not an Ogg Vorbis file"},
      {{"media", "info", dir.Write("empty.wma", "").string()}, 1, "empty"},
      {{"media", "info", (dir / "missing.wav").string()}, 1, "missing.wav"},
      {{"media", "info", dir.Write("a.mp3", "x").string()}, 1, "not a sound file"},
      {{"media", "info"}, 2, "FILE"},
      {{"media", "play", "x.wav"}, 2, "unknown subcommand 'play'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const auto r = RunKova(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

}  // namespace
}  // namespace kova

namespace kova {
namespace {

// A one-second clip at 10 frames a second whose pictures are flat greys 0, 20, 40, ...
Bytes GreyClip(bool sound) {
  test::AviClip avi;
  avi.colour = [](int i) { return 0x141414u * static_cast<uint32_t>(i); };
  // One second of mono samples, all 1000, and only when sound is asked for. The rate is set either
  // way.
  if (sound) avi.audio.assign(22'050, 1000);
  avi.audioRate = 22'050;
  return test::WriteAvi(avi);
}

// With audio, info appends the audio format lines after audio=1. A silent clip stops at audio=0.
TEST(MediaCli, MoviesAreDescribedAndShowTheirPictureAtATime) {
  const test::TempDir dir;
  const auto info = RunKova({"media", "info", dir.Write("clip.avi", GreyClip(true)).string()});
  EXPECT_EQ(info.code, 0) << info.err;
  EXPECT_EQ(info.out,
            "kind=video\nwidth=64\nheight=48\nfps=10\nlength=1000\naudio=1\n"
            "tag=1\nchannels=1\nrate=22050\navgbytes=44100\nalign=2\nbits=16\n");
  const auto silent = RunKova({"media", "info", dir.Write("s.AVI", GreyClip(false)).string()});
  EXPECT_EQ(silent.out, "kind=video\nwidth=64\nheight=48\nfps=10\nlength=1000\naudio=0\n");
  // At 10 frames a second, --at 250 shows frame 2 and 999 shows frame 9. 5000 is past the end and
  // still gives frame 9, the last one. That is why the expected grey is 0x141414 times min(at /
  // 100, 9).
  for (const int at : {0, 250, 999, 5000}) {
    const std::string png = (dir / ("f" + std::to_string(at) + ".png")).string();
    const auto r = RunKova({"media", "frame", (dir / "clip.avi").string(), "--at",
                            std::to_string(at), "-o", png});
    ASSERT_EQ(r.code, 0) << r.err;
    const TDIBSurface shot = ReadPng(test::ReadFileBytes(png), "shot.png");
    EXPECT_EQ(shot.Width(), 64);
    EXPECT_EQ(shot.NativeToRGB(shot.GetPixel(5, 5)), 0x141414u * std::min(at / 100, 9)) << at;
  }
}

// Unreadable or missing files exit 1 and name the file or say it is missing. A missing --at, a
// negative --at or a missing -o exits 2.
TEST(MediaCli, MovieFailuresExitWithTheReason) {
  const test::TempDir dir;
  const std::string clip = dir.Write("clip.avi", GreyClip(false)).string();
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"media", "info", dir.Write("bad.mpg", "not a movie").string()}, 1, "bad.mpg"},
      {{"media", "frame", dir.Write("bad.avi", "RIFF").string(), "--at", "0", "-o", "x.png"},
       1,
       "bad.avi"},
      {{"media", "frame", (dir / "missing.avi").string(), "--at", "0", "-o", "x.png"},
       1,
       "no such file"},
      {{"media", "frame", clip, "-o", "x.png"}, 2, "--at"},
      {{"media", "frame", clip, "--at", "-5", "-o", "x.png"}, 2, "at"},
      {{"media", "frame", clip, "--at", "5"}, 2, "-o"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[2]);
    const auto r = RunKova(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace kova
