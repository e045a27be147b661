// 'kova media render': one file through either mixer path on the silent device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "media/pcm.h"
#include "platform/audio_device.h"
#include "media/wav_file.h"
#include "testutil/run_kova.h"
#include "testutil/temp_dir.h"

namespace kova {
namespace {

using test::RunKova;

// The output is four bytes a frame at 44.1 frames a millisecond, so 300 ms gives floor(300 x 44.1)
// = 13230 frames. The 0.1 s input then fills 4410 frames, which is 2 x 4410 samples with two
// samples a frame.
TEST(MediaCli, RenderWritesWhatTheDeviceTookOnEitherPath) {
  const test::TempDir dir;
  // 0.1 s of a constant 1234 at 22,050 Hz mono.
  const std::vector<int16_t> samples(2205, 1234);
  const std::string in =
      dir.Write("c.wav", WriteWav(MakePcmFormat(1, 22'050, 16),
                                  {reinterpret_cast<const uint8_t*>(samples.data()),
                                   samples.size() * 2}))
          .string();
  const struct {
    std::vector<std::string> options;
    size_t firstFrame;  // where the sound begins
    int16_t value;
  } cases[] = {
      {{}, 0, 1234},
      {{"--volume", "-600"}, 0, 618},           // 10^(-0.3) x 1234
      {{"--wave-out", "--delay", "100"}, 705, 1234},  // the frame that passes the first pump
      {{"--wave-out", "--delay", "100", "--volume", "-600"}, 705, 1084},  // 225 / 256
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"media", "render", in, "--ms", "300", "-o",
                                     (dir / "out.wav").string()};
    // Each case writes over the same out.wav, so the file read back is always the run just made.
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = RunKova(args);
    ASSERT_EQ(r.code, 0) << r.err;
    const Bytes file = test::ReadFileBytes(dir / "out.wav");
    const WavInfo info = ReadWavInfo(file, "out.wav");
    ASSERT_EQ(info.dataSize, 4 * FramesAtMs(300)) << "floor(300 x 44.1) frames";
    std::vector<int16_t> got(info.dataSize / 2);
    std::memcpy(got.data(), file.data() + info.dataOffset, info.dataSize);
    // Samples alternate between two channels, so frame f starts at sample 2f.
    const auto begin = got.begin() + static_cast<std::ptrdiff_t>(2 * c.firstFrame);
    EXPECT_TRUE(std::all_of(got.begin(), begin, [](int16_t s) { return s == 0; }));
    // A tolerance of 1 leaves room for rounding in volume scaling.
    EXPECT_NEAR(*begin, c.value, 1);
    // Counting the first sound value over the whole buffer requires every sound sample to equal it
    // and no other sample to do so: exactly 8820.
    EXPECT_EQ(std::count(got.begin(), got.end(), *begin), 2 * 4410);
  }
}

// A missing --ms or -o is a usage error (2); a missing input file is a run failure (1).
TEST(MediaCli, RenderNeedsItsLengthAndOutput) {
  const test::TempDir dir;
  EXPECT_EQ(RunKova({"media", "render", "x.wav", "-o", (dir / "o.wav").string()}).code, 2);
  EXPECT_EQ(RunKova({"media", "render", "x.wav", "--ms", "10"}).code, 2);
  EXPECT_EQ(RunKova({"media", "render", (dir / "missing.wav").string(), "--ms", "10", "-o",
                     (dir / "o.wav").string()})
                .code,
            1);
}

}  // namespace
}  // namespace kova
