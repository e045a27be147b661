// The sound output on the null device: exact mixer vectors on the library and wave-output
// paths, the wave-output timing (blocks, latency, finishing), gains, repeat, the clock rule and
// repeatable captures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "media/audio_output.h"
#include "media/library_mixer.h"
#include "media/wav_file.h"
#include "media/wave_out.h"
#include "testutil/temp_dir.h"
#include "media/raw_pcm.h"  // tests/media

namespace kova {
namespace {

using test::Constant16;
using test::Le16;
using test::MakeRaw;

// The two mixing paths each mix case runs on: library voices, which play at 0 cB, and wave-output
// buffers, which also take a 0–256 volume.
enum class Path { kLibrary, kWaveOut };

// Gives the path half of each parameterised test name, as in "library_unity".
const char* PathName(Path p) { return p == Path::kLibrary ? "library" : "waveout"; }

// One playing sound on either path; gives its buffer back when it goes.
struct Sound {
  // Filled only on the wave-output path: the buffer gets this stream by raw pointer, so the stream
  // is held here for the buffer's whole life.
  std::unique_ptr<PcmDecoder> stream;
  // Filled only on the library path, where AddVoice takes the stream itself.
  std::unique_ptr<LibraryVoice> voice;
  TWavOut* out = nullptr;
  TWavBuffer* buffer = nullptr;
  // The body runs before any member is destroyed, so the buffer leaves the mixer while `stream` is
  // still alive for it to read.
  ~Sound() {
    if (buffer) out->RemoveBuffer(buffer);
  }
};

// A headless output with a capture, driven frame by frame.
class Rig {
 public:
  // `out_` is declared after `dir_`, so the temporary directory exists before the output opens its
  // capture file inside it; reordering the fields would break that.
  explicit Rig(int32_t delayMs = 100, int32_t stepMs = 16)
      : step_(stepMs), out_(Options(delayMs, dir_ / "capture.wav")) {}

  // Each Sound sits behind its own unique_ptr, so the returned reference stays valid as later
  // calls grow `sounds_`.
  Sound& Add(Path path, std::unique_ptr<PcmDecoder> stream) {
    auto sound = std::make_unique<Sound>();
    if (path == Path::kLibrary) {
      sound->voice = out_.Library().AddVoice(std::move(stream));
    } else {
      sound->stream = std::move(stream);
      sound->out = &out_.WaveOut();
      sound->buffer = out_.WaveOut().AddBuffer(sound->stream->Format(), sound->stream.get());
    }
    sounds_.push_back(std::move(sound));
    return *sounds_.back();
  }
  // A Sound holds either a voice or a buffer, so only one of these calls acts.
  static void Play(Sound& s) {
    if (s.voice) s.voice->Play();
    if (s.buffer) s.buffer->Play();
  }
  // Frames of the step until the clock reaches `ms` (the last one shorter when needed).
  void RunTo(int64_t ms) {
    // With step 16, RunTo(100) ends frames at 16, 32, 48, 64, 80, 96 and then 100.
    while (clock_ < ms) {
      clock_ = std::min<int64_t>(clock_ + step_, ms);
      out_.EndFrame(clock_);
    }
  }
  int64_t Clock() const { return clock_; }
  AudioOutput& Out() { return out_; }
  // Stops the output first so the capture file is complete and no further frame is written while
  // it is read.
  std::vector<int16_t> Captured() {
    out_.Stop();
    const Bytes file = test::ReadFileBytes(dir_ / "capture.wav");
    const WavInfo info = ReadWavInfo(file, "capture.wav");
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.rate, 44'100u);
    EXPECT_EQ(info.bits, 16);
    // The capture is interleaved 16-bit stereo, so each sample is two bytes of the data chunk.
    std::vector<int16_t> samples(info.dataSize / 2);
    std::memcpy(samples.data(), file.data() + info.dataOffset, samples.size() * 2);
    return samples;
  }
  // Where a wave-output sound started before the first frame begins: the frame that passes
  // the first pump (DelayTime / 4) takes its first block.
  static size_t WaveStart(int32_t delayMs, int32_t stepMs) {
    // A ceiling division that finds the first frame whose clock reaches DelayTime / 4: for delay
    // 100 and step 16 that is (25 + 15) / 16 = 2, so the sound starts at the clock of frame 1, 16
    // ms, given as an interleaved sample index.
    const int64_t frame = (delayMs / 4 + stepMs - 1) / stepMs;
    return 2 * FramesAtMs((frame - 1) * stepMs);
  }

 private:
  static AudioOptions Options(int32_t delayMs, const std::filesystem::path& capture) {
    AudioOptions o;
    o.headless = true;
    o.delayMs = delayMs;
    o.capture = capture.string();
    return o;
  }

  // Declared first, so it is destroyed last, after the output has closed its capture file.
  test::TempDir dir_;
  int32_t step_;
  int64_t clock_ = 0;
  AudioOutput out_;
  // Declared last, so it is destroyed first and every buffer is removed while `out_` still exists.
  std::vector<std::unique_ptr<Sound>> sounds_;
};

// A fixed seed and unsigned arithmetic that wraps give the same samples on every run; each sample
// is the high 16 bits of the state.
std::vector<int16_t> Noise(size_t count) {
  std::vector<int16_t> v(count);
  uint32_t x = 12345;
  for (auto& s : v) {
    x = x * 1103515245 + 12345;
    s = static_cast<int16_t>(x >> 16);
  }
  return v;
}

// The format and raw bytes handed to MakeRaw for one sound.
struct Source {
  uint16_t channels, rate, bits;
  std::vector<uint8_t> data;
};

struct MixCase {
  const char* name;
  std::vector<Source> sources;
  int32_t waveVolume;  // the wave-output volume; the library plays at 0 cB
  // Interleaved 44.1 kHz stereo samples the device must take from the sound's first frame on.
  std::vector<int16_t> expected;
  bool waveOutOnly = false;
};

// 4000 samples, that is 2000 stereo frames.
const std::vector<int16_t> kNoise = Noise(4000);

// Worked cases: volume 128 halves 100 to 50 but keeps -1 at -1, so scaling rounds down, not toward
// zero; 8-bit bytes map as (b - 128) * 256, so 0x00, 0x80, 0xFF and 0x81 give -32768, 0, 32512 and
// 256; mono is copied to both channels, and each 22.05 kHz frame appears twice.
std::vector<MixCase> MixCases() {
  return {
      {"unity", {{2, 44100, 16, Le16(kNoise)}}, 256, kNoise},
      {"saturate_up",
       {{2, 44100, 16, Constant16(500, 2, 30000)}, {2, 44100, 16, Constant16(500, 2, 30000)}},
       256,
       std::vector<int16_t>(1000, 32767)},
      {"saturate_down",
       {{2, 44100, 16, Constant16(500, 2, -30000)}, {2, 44100, 16, Constant16(500, 2, -30000)}},
       256,
       std::vector<int16_t>(1000, -32768)},
      {"volume128", {{2, 44100, 16, Le16({-1, -32768, 32767, 100})}}, 128, {-1, -16384, 16383, 50}, true},
      {"volume255", {{2, 44100, 16, Le16({-1, -32768, 32767, 100})}}, 255, {-1, -32768, 32767, 100}, true},
      {"volume256", {{2, 44100, 16, Le16({-1, -32768, 32767, 100})}}, 256, {-1, -32768, 32767, 100}, true},
      {"stereo8", {{2, 44100, 8, {0x00, 0x80, 0xFF, 0x80}}}, 256, {-32768, 0, 32512, 0}},
      {"mono8_22k",
       {{1, 22050, 8, {0x00, 0x80, 0xFF}}},
       256,
       {-32768, -32768, -32768, -32768, 0, 0, 0, 0, 32512, 32512, 32512, 32512}},
      {"mono16_44k", {{1, 44100, 16, Le16({7, -9})}}, 256, {7, 7, -9, -9}},
      {"stereo16_22k", {{2, 22050, 16, Le16({1, 2, 3, 4})}}, 256, {1, 2, 1, 2, 3, 4, 3, 4}},
      {"stereo8_22k", {{2, 22050, 8, {0x81, 0x7F}}}, 256, {256, -256, 256, -256}},
      {"mono16_22k", {{1, 22050, 16, Le16({-5})}}, 256, {-5, -5, -5, -5}},
  };
}

class MixVectors : public testing::TestWithParam<std::tuple<Path, MixCase>> {};

TEST_P(MixVectors, TheDeviceTakesExactlyTheseSamples) {
  // Only a wave-output buffer has a volume here; a library voice keeps its default.
  const auto& [path, c] = GetParam();
  Rig rig;
  for (const Source& s : c.sources) {
    Sound& sound = rig.Add(path, MakeRaw(s.channels, s.rate, s.bits, s.data));
    if (sound.buffer) sound.buffer->SetVolume(c.waveVolume);
    Rig::Play(sound);
  }
  // 400 ms is far beyond the longest case, 2000 frames, so every sound ends well before the
  // capture does.
  rig.RunTo(400);
  const std::vector<int16_t> got = rig.Captured();
  // Library voices start with the first frame; wave output waits for its first pump, using the
  // Rig's default delay and step.
  const size_t start = path == Path::kLibrary ? 0 : Rig::WaveStart(100, 16);
  // The extra 64 samples make sure the silence check below covers some samples after the sound.
  ASSERT_GE(got.size(), start + c.expected.size() + 64);
  EXPECT_TRUE(std::all_of(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(start),
                          [](int16_t s) { return s == 0; }));
  const std::vector<int16_t> played(got.begin() + static_cast<std::ptrdiff_t>(start),
                                    got.begin() + static_cast<std::ptrdiff_t>(start + c.expected.size()));
  EXPECT_EQ(played, c.expected);
  // The sound ended: exact silence after it, no echo of stale samples.
  const auto after = got.begin() + static_cast<std::ptrdiff_t>(start + c.expected.size());
  EXPECT_TRUE(std::all_of(after, got.end(), [](int16_t s) { return s == 0; }));
}

// Every case on both paths, but the wave-output volume scale only there.
std::vector<std::tuple<Path, MixCase>> MixRuns() {
  std::vector<std::tuple<Path, MixCase>> runs;
  for (Path path : {Path::kLibrary, Path::kWaveOut})
    for (const MixCase& c : MixCases())
      if (path == Path::kWaveOut || !c.waveOutOnly) runs.emplace_back(path, c);
  return runs;
}

// An empty prefix, so the names read like "waveout_volume128".
INSTANTIATE_TEST_SUITE_P(, MixVectors, testing::ValuesIn(MixRuns()),
                         [](const auto& info) {
                           return std::string(PathName(std::get<0>(info.param))) + "_" +
                                  std::get<1>(info.param).name;
                         });

TEST(FinalMix, AddsWithSaturationAfterEachAdd) {
  struct Case {
    std::vector<int16_t> a, b, sum;
  };
  // First case: 30000 + 30000 clamps to 32767, -30000 - 30000 to -32768, and 5 - 7 gives -2.
  for (const Case& c : std::vector<Case>{{{30000, -30000, 5}, {30000, -30000, -7}, {32767, -32768, -2}},
                                         {{32767, -32768}, {-1, 1}, {32766, -32767}}}) {
    std::vector<int16_t> dst = c.a;
    AddSaturating(dst.data(), c.b.data(), dst.size());
    EXPECT_EQ(dst, c.sum);
  }
}

// The null device takes floor(clock × 44.1) frames: step 17 for 777 frames is 13,209 ms, and
// 13,209 × 441 / 10 = 582,516.
TEST(NullDevice, TakesFloorOfClockTimes44Point1Frames) {
  struct Case {
    int32_t step;
    int frames;
  };
  for (const Case& c : {Case{16, 1000}, Case{17, 777}, Case{33, 100}, Case{1, 3}}) {
    Rig rig(100, c.step);
    rig.RunTo(int64_t{c.step} * c.frames);
    EXPECT_EQ(rig.Out().FramesTaken(), static_cast<uint64_t>(c.step) * c.frames * 441 / 10)
        << "step " << c.step;
    // Two interleaved samples for each frame taken.
    EXPECT_EQ(rig.Captured().size(), 2 * rig.Out().FramesTaken());
  }
}

// A block holds one DelayTime of 16-bit stereo: 500 ms × 176.4 bytes/ms = 88,200, and 100 ms gives
// 17,640.
TEST(WaveOut, BlockBytesFollowDelayTime) {
  std::mutex lock;
  for (auto [delay, bytes] : {std::pair{500, 88'200}, {100, 17'640}}) {
    WaveOutMixer out(lock, delay, [] { return int64_t{0}; }, false);
    EXPECT_EQ(out.BlockBytes(), bytes);
  }
  WaveOutMixer out(lock, 500, [] { return int64_t{0}; }, false);
  // A quarter of the 500 ms DelayTime.
  EXPECT_EQ(out.WakeMs(), 125);
}

// A wave-output mixer pumped by hand at chosen "system milliseconds".
struct ManualWaveOut {
  std::mutex lock;
  int64_t now = 0;
  WaveOutMixer out{lock, 500, [this] { return now; }, false};
};

TEST(WaveOut, PlayingPositionIsTwoBlocksBehindTheMixer) {
  ManualWaveOut w;
  auto stream = MakeRaw(2, 44100, 16, Constant16(400'000, 2, 1));
  TWavBuffer* b = w.out.AddBuffer(stream->Format(), stream.get());
  // 1,000,000 - 176,400 = 823,600, so the two blocks of the coming pump end exactly at 1,000,000.
  b->SetPosition(1'000'000 - 2 * 88'200);
  b->Play();
  w.now = 1000;
  w.out.Pump();  // two blocks: Position 1,000,000, LastMix 1000
  EXPECT_EQ(w.out.QueuedBlocks(), 2);
  struct Case {
    int64_t now, position;
  };
  // The device is two blocks behind the mixer: at 1000 it plays 823,600; 250 ms later it plays
  // 823,600 + 44,100 = 867,700; at 2000 it has reached the mixed end, 1,000,000; before the last
  // mix it stays at 823,600.
  for (const Case& c : {Case{1250, 867'700}, Case{1000, 823'600}, Case{2000, 1'000'000},
                        Case{900, 823'600}}) {
    w.now = c.now;
    EXPECT_EQ(b->PlayingPosition(), c.position) << "at " << c.now;
  }
  w.out.RemoveBuffer(b);
}

TEST(WaveOut, FinishesOnlyAfterTwoBlocksAndTenMilliseconds) {
  ManualWaveOut w;
  // 17,640 bytes, much less than one 88,200-byte block.
  auto stream = MakeRaw(2, 44100, 16, Constant16(4410, 2, 1));  // 0.1 s
  TWavBuffer* b = w.out.AddBuffer(stream->Format(), stream.get());
  EXPECT_FALSE(b->IsFinished());
  b->Play();
  w.out.Pump();
  EXPECT_EQ(w.out.QueuedBlocks(), 1) << "the second round mixes nothing and drops its block";
  // One block of 500 ms is queued, yet the test asks for two blocks' time plus 10 ms: it is still
  // playing at 1010 and finished from 1011.
  for (auto [now, finished] : {std::pair{int64_t{0}, false}, {1010, false}, {1011, true}}) {
    w.now = now;
    EXPECT_EQ(b->IsFinished(), finished) << "at " << now;
  }
  w.out.Close();
  w.now = 0;
  // Finished is reported after Close even with the clock back at 0.
  EXPECT_TRUE(b->IsFinished()) << "a closed output has nothing playing";
  w.out.RemoveBuffer(b);
}

TEST(WaveOut, RepeatNeverFinishesAndAStreamThatFailsEndsEvenRepeating) {
  ManualWaveOut w;
  auto loop = MakeRaw(2, 44100, 16, Constant16(4410, 2, 1));
  // The extra argument gives a stream that fails partway; repeat must not keep this buffer alive.
  auto broken = MakeRaw(2, 44100, 16, Constant16(44100, 2, 1), 1000);
  TWavBuffer* a = w.out.AddBuffer(loop->Format(), loop.get());
  TWavBuffer* b = w.out.AddBuffer(broken->Format(), broken.get());
  for (TWavBuffer* x : {a, b}) {
    x->SetRepeat(true);
    x->Play();
  }
  for (int i = 0; i < 20; ++i) {
    w.now += 125;
    w.out.Pump();
    // 22,050 stereo frames, one 88,200-byte block, taken at each of the 20 pumps, which come 125
    // ms apart for 2.5 s in all.
    w.out.AddInto(std::vector<int16_t>(44100).data(), 22050);  // the device plays a block
  }
  EXPECT_FALSE(a->IsFinished());
  EXPECT_TRUE(b->IsFinished());
  w.out.RemoveBuffer(a);
  w.out.RemoveBuffer(b);
}

TEST(WaveOut, ABufferNeverPlayedStaysSilentAndOtherRatesAreResampled) {
  Rig rig;
  // It is added but never played; its 20000 samples must not appear anywhere in the capture.
  rig.Add(Path::kWaveOut, MakeRaw(2, 44100, 16, Constant16(44100, 2, 20000)));  // not played
  Sound& s48 = rig.Add(Path::kWaveOut, MakeRaw(2, 48000, 16, Constant16(4800, 2, 1000)));
  Rig::Play(s48);
  rig.RunTo(300);
  const std::vector<int16_t> got = rig.Captured();
  const size_t start = Rig::WaveStart(100, 16);
  // 0.1 s at 48 kHz is 0.1 s at 44.1 kHz, give or take the resampler's last frame.
  const auto loud = std::count(got.begin(), got.end(), int16_t{1000});
  // 4800 frames at 48 kHz are 0.1 s, about 4410 output frames, that is 8820 samples; the tolerance
  // allows for the resampler's last frame.
  EXPECT_NEAR(loud, 2 * 4410, 4);
  EXPECT_EQ(got[start], 1000);
  // Every captured sample is either silence or the resampled constant, so nothing stray gets into
  // the mix.
  EXPECT_EQ(std::count(got.begin(), got.end(), int16_t{0}) + loud, static_cast<long>(got.size()));
}

TEST(LibraryVoice, GainLaw) {
  struct Case {
    int32_t centibels, q16;
  };
  // Gain is 10^(cB / 2000) in Q16: -600 gives 65536 × 0.5012 ≈ 32845 and -2000 gives 6554;
  // positive values clamp to unity, and -10000 or less mutes.
  for (const Case& c : {Case{0, 65536}, Case{100, 65536}, Case{-10000, 0}, Case{-12000, 0},
                        Case{-600, 32845}, Case{-2000, 6554}}) {
    EXPECT_NEAR(GainQ16(c.centibels), c.q16, 1) << c.centibels;
  }
  struct Mix {
    int32_t volume, pan;
    int16_t left, right;
  };
  const int16_t exact = static_cast<int16_t>(std::lround(30000 * std::pow(10.0, -600 / 2000.0)));
  // Pan cuts only the far side: 10000 mutes left, -10000 mutes right, and 600 takes 600 cB off the
  // left alone.
  for (const Mix& m : {Mix{-600, 0, exact, exact}, Mix{0, 10000, 0, 30000},
                       Mix{0, -10000, 30000, 0}, Mix{-10000, 0, 0, 0}, Mix{0, 600, exact, 30000}}) {
    Rig rig;
    Sound& s = rig.Add(Path::kLibrary, MakeRaw(2, 44100, 16, Constant16(441, 2, 30000)));
    s.voice->SetVolume(m.volume);
    s.voice->SetPan(m.pan);
    Rig::Play(s);
    rig.RunTo(16);
    const std::vector<int16_t> got = rig.Captured();
    EXPECT_NEAR(got[0], m.left, 1) << m.volume << " " << m.pan;
    EXPECT_NEAR(got[1], m.right, 1) << m.volume << " " << m.pan;
    EXPECT_EQ(s.voice->Volume(), m.volume);
    EXPECT_EQ(s.voice->Pan(), m.pan);
  }
}

TEST(LibraryVoice, AutoRepeatHasNoGapAndNeverEnds) {
  Rig rig;
  std::vector<int16_t> ramp(2 * 22050);
  // Each frame holds its own value from 1 up, never 0, so a gap or a misplaced wrap would show as
  // a mismatch.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i / 2 % 30000 + 1);
  Sound& s = rig.Add(Path::kLibrary, MakeRaw(2, 44100, 16, Le16(ramp)));
  s.voice->SetAutoRepeat(true);
  Rig::Play(s);
  rig.RunTo(1200);
  // The ramp is 500 ms long, so 1200 ms of playing lands 200 ms into the third pass.
  EXPECT_NEAR(s.voice->PositionMs(), 200, 10);
  EXPECT_FALSE(s.voice->AtEnd());
  EXPECT_TRUE(s.voice->IsPlaying());
  const std::vector<int16_t> got = rig.Captured();
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], ramp[i % ramp.size()]) << i;
}

TEST(LibraryVoice, StatesPositionsAndEnd) {
  Rig rig;
  Sound& s = rig.Add(Path::kLibrary, MakeRaw(2, 44100, 16, Constant16(22050, 2, 5)));  // 0.5 s
  EXPECT_EQ(s.voice->LengthMs(), 500);
  EXPECT_FALSE(s.voice->IsPlaying());
  rig.RunTo(96);
  // 96 ms passed without Play, and the position did not move.
  EXPECT_EQ(s.voice->PositionMs(), 0) << "never started: silent and still";
  s.voice->SetPositionMs(-50);
  // Negative positions clamp to 0.
  EXPECT_EQ(s.voice->PositionMs(), 0);
  Rig::Play(s);
  rig.RunTo(196);
  EXPECT_EQ(s.voice->PositionMs(), 100);
  s.voice->Pause();
  EXPECT_TRUE(s.voice->IsPaused());
  EXPECT_FALSE(s.voice->IsPlaying());
  rig.RunTo(296);
  EXPECT_EQ(s.voice->PositionMs(), 100);
  s.voice->SetPositionMs(400);
  s.voice->Play();
  rig.RunTo(380);
  EXPECT_TRUE(s.voice->IsPlaying());
  // Resumed at 400 and run for 84 ms (296 to 380), giving 484.
  EXPECT_EQ(s.voice->PositionMs(), 484);
  rig.RunTo(412);
  // Another 32 ms would pass 500, so the voice stops at its length.
  EXPECT_TRUE(s.voice->AtEnd());
  EXPECT_FALSE(s.voice->IsPlaying());
  EXPECT_EQ(s.voice->PositionMs(), 500);
  s.voice->Play();  // from the start again
  EXPECT_FALSE(s.voice->AtEnd());
  EXPECT_EQ(s.voice->PositionMs(), 0);
}

TEST(LibraryVoice, ADecodeErrorEndsTheVoiceEvenRepeating) {
  Rig rig;
  Sound& s = rig.Add(Path::kLibrary, MakeRaw(2, 44100, 16, Constant16(44100, 2, 5), 4000));
  s.voice->SetAutoRepeat(true);
  Rig::Play(s);
  rig.RunTo(100);
  EXPECT_TRUE(s.voice->AtEnd());
  const std::vector<int16_t> got = rig.Captured();
  // Exactly 1000 frames reach the mix before the decode error, and repeat does not restart the
  // voice.
  EXPECT_EQ(std::count(got.begin(), got.end(), int16_t{5}), 2000);
}

// A scene of both paths with seeks, volume changes, a resampled sound and a repeat.
std::vector<int16_t> Scene() {
  // A 200 ms delay shifts when the wave-output sound starts in this scene.
  Rig rig(200, 16);
  Sound& a = rig.Add(Path::kLibrary, MakeRaw(2, 48000, 16, Le16(Noise(96000))));
  Sound& b = rig.Add(Path::kWaveOut, MakeRaw(1, 22050, 8, std::vector<uint8_t>(11025, 0xA0)));
  Sound& c = rig.Add(Path::kLibrary, MakeRaw(1, 32000, 16, Le16(Noise(16000))));
  Rig::Play(a);
  Rig::Play(b);
  rig.RunTo(160);
  c.voice->SetAutoRepeat(true);
  Rig::Play(c);
  a.voice->SetVolume(-300);
  b.buffer->SetVolume(100);
  rig.RunTo(500);
  a.voice->SetPositionMs(100);
  b.buffer->SetPosition(2000);
  rig.RunTo(1500);
  return rig.Captured();
}

TEST(Capture, TwoHeadlessRunsAreByteIdentical) {
  const std::vector<int16_t> first = Scene();
  // The capture always covers the whole clock, whatever ended within it.
  EXPECT_EQ(first.size(), 2 * FramesAtMs(1500));
  EXPECT_EQ(first, Scene());
}

// Threaded: the worker, the output thread and a device thread standing in for SDL.
TEST(Threads, StartStopDeleteWhilePlaying) {
  AudioOptions o;
  o.pacedNull = true;
  o.delayMs = 100;
  AudioOutput out(o);
  // The paced null device runs its own threads, so the output reports itself as not clocked by
  // frames.
  EXPECT_FALSE(out.Clocked());
  auto keep = out.Library().AddVoice(MakeRaw(2, 44100, 16, Le16(Noise(88200))));
  keep->SetAutoRepeat(true);
  keep->Play();
  auto keepStream = MakeRaw(1, 22050, 16, Le16(Noise(22050)));
  TWavBuffer* keepBuffer = out.WaveOut().AddBuffer(keepStream->Format(), keepStream.get());
  keepBuffer->SetRepeat(true);
  keepBuffer->Play();
  // Each pass adds and drops a voice and a buffer while the threads mix; `stream` lives to the end
  // of the pass, after its buffer is removed.
  for (int i = 0; i < 1000; ++i) {
    auto voice = out.Library().AddVoice(MakeRaw(2, 44100, 16, Constant16(4410, 2, 100)));
    voice->Play();
    voice->SetVolume(-i);
    auto stream = MakeRaw(2, 44100, 16, Constant16(4410, 2, 100));
    TWavBuffer* buffer = out.WaveOut().AddBuffer(stream->Format(), stream.get());
    buffer->Play();
    if (i % 3 == 0) {
      voice->Pause();
      buffer->Pause();
    }
    voice->SetPositionMs(i % 50);
    (void)keep->PositionMs();
    (void)keepBuffer->PlayingPosition();
    out.WaveOut().RemoveBuffer(buffer);
  }
  // A thousand adds and removals must not disturb a voice that is still playing.
  EXPECT_TRUE(keep->IsPlaying());
  // Removed before Stop and before `keepStream` is destroyed, so the buffer never reads a freed
  // stream.
  out.WaveOut().RemoveBuffer(keepBuffer);
  out.Stop();
}

}  // namespace
}  // namespace kova
