// Movies decoded by FFmpeg: pictures by the clock, the soundtrack, ends, repeats, seeks, pauses,
// codecs, damaged files and the decode thread under stops and deletes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>

#include "media/avi_writer.h"
#include "media/movie.h"

namespace kova {
namespace {

// Length of each test frame; PlayClip and most tests step the clock by it.
constexpr int32_t kStepMs = 50;

// Picture i of the clips: a flat colour that names it.
uint32_t ColourOf(int i) {
  // Red is i x 25, green 255 - i x 20 and blue 0x40. For pictures 0 to 9 every channel stays in
  // range and each picture gets its own colour; picture 2, for example, is 0x32D740.
  return static_cast<uint32_t>((i * 25) << 16 | (255 - i * 20) << 8 | 0x40);
}

int16_t ToneSample(size_t i) {
  // A 441 Hz sine of amplitude 8000 at 44100 samples a second, exactly 100 samples a period.
  return static_cast<int16_t>(
      std::lround(8000 * std::sin(2 * std::numbers::pi * 441 * static_cast<double>(i) / 44100)));
}

// 64 x 48 at 10 frames a second for one second; the soundtrack a tone all through.
Bytes Clip(bool sound, int32_t width = 64, int32_t height = 48) {
  test::AviClip avi;
  avi.width = width;
  avi.height = height;
  avi.colour = ColourOf;
  if (sound)
    for (size_t i = 0; i < 44'100; ++i)
      avi.audio.push_back(ToneSample(i));
  return test::WriteAvi(avi);
}

std::unique_ptr<TNxBigStream> StreamOf(Bytes b) {
  return std::make_unique<TNxBigMemoryStream>(std::move(b));
}

// The player as a movie sees it. Clocked, the frame that advances the clock from T - S to T
// takes the sample frames floor((T - S) x 44.1) .. floor(T x 44.1) - 1 after the frame's update.
class TestHost final : public MovieHost {
 public:
  explicit TestHost(bool clocked) : clocked_(clocked) {}
  int64_t GameClockMs() override { return clock.load(); }
  bool Clocked() const override { return clocked_; }
  void AttachSoundtrack(MovieSoundtrack* t) override {
    // Takes mixLock, which the mixing loops also hold, so the list does not change under AddInto.
    std::lock_guard guard(mixLock);
    tracks.push_back(t);
  }
  void DetachSoundtrack(MovieSoundtrack* t) override {
    std::lock_guard guard(mixLock);
    std::erase(tracks, t);
  }
  // The device takes the samples owed up to the clock.
  void TakeSamples() {
    // The samples owed are the clock x 44.1, rounded down, less those already taken. At 50 ms that
    // is 2205; at 100 ms it is 4410 - 2205 = 2205 more.
    const auto due = static_cast<size_t>(clock.load() * 441 / 10) - taken_;
    // Two interleaved channels per sample frame, zeroed because AddInto adds into it.
    std::vector<int16_t> mix(due * 2, 0);
    for (MovieSoundtrack* t : tracks)
      t->FillAhead(due);
    std::lock_guard guard(mixLock);
    for (MovieSoundtrack* t : tracks)
      t->AddInto(mix.data(), due);
    heard.insert(heard.end(), mix.begin(), mix.end());
    taken_ += due;
  }
  // One frame at `ms`: the update pumps the movie, then the device takes the frame's samples.
  // Returns the position the update saw.
  int32_t Frame(TMovie& movie, int64_t ms) {
    // The clock is set before Pump so the movie reads this frame's time; the position is read
    // before the device takes its samples.
    clock.store(ms);
    movie.Pump();
    const int32_t position = movie.PositionMs();
    TakeSamples();
    return position;
  }

  std::atomic<int64_t> clock{0};
  std::mutex mixLock;
  std::vector<MovieSoundtrack*> tracks;
  std::vector<int16_t> heard;

 private:
  bool clocked_;
  size_t taken_ = 0;
};

uint32_t Centre(const TMovie& m) {
  const TDIBSurface& p = m.Picture();
  return p.NativeToRGB(p.GetPixel(p.Width() / 2, p.Height() / 2));
}

// Channels within `tolerance` of each other (lossy codecs).
bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
        tolerance)
      return false;
  return true;
}

// Plays from the frame at 50 ms; the picture of each later frame, until `untilMs`.
struct Played {
  std::vector<uint32_t> centres;  // one per frame from 100 ms
  std::vector<int32_t> positions;
  int ends = 0;
  std::vector<int16_t> heard;
};
Played PlayClip(const Bytes& clip, int64_t untilMs, bool repeat = false) {
  TestHost host(true);
  auto movie = TMovie::Open(StreamOf(clip), "clip.avi", host);
  movie->SetAutoRepeat(repeat);
  // The clock is at 50 before Play, so movie time 0 is game time 50; the frame at 50 is played but
  // not recorded.
  host.clock = kStepMs;
  movie->Play();
  host.Frame(*movie, kStepMs);
  Played p;
  for (int64_t t = 2 * kStepMs; t <= untilMs; t += kStepMs) {
    p.positions.push_back(host.Frame(*movie, t));
    p.centres.push_back(Centre(*movie));
    if (movie->IsEnd()) ++p.ends;
  }
  p.heard = host.heard;
  return p;
}

TEST(Movie, TheLatestPictureAtOrBeforeTheClockIsShown) {
  for (const bool sound : {false, true}) {
    SCOPED_TRACE(sound ? "with sound" : "without sound");
    const Played p = PlayClip(Clip(sound), 1000);
    for (size_t i = 0; i < p.centres.size(); ++i) {
      // Recorded frame i is at game time 100 + 50 i, which is movie time 50 (i + 1). The picture
      // is that time / 100 rounded down, so 350 ms shows picture 3.
      const int64_t movieMs = static_cast<int64_t>(i + 1) * kStepMs;  // played at 50
      EXPECT_EQ(p.centres[i], ColourOf(static_cast<int>(movieMs / 100))) << movieMs;
      EXPECT_EQ(p.positions[i], movieMs);
    }
    EXPECT_EQ(p.ends, 0);
  }
}

TEST(Movie, EndsOnceOrRepeatsFromTheStart) {
  for (const bool sound : {false, true}) {
    SCOPED_TRACE(sound ? "with sound" : "without sound");
    const Played once = PlayClip(Clip(sound), 1500);
    // Frames with IsEnd are counted, so the end is reported on one frame only while the position
    // holds at 1000.
    EXPECT_EQ(once.ends, 1);
    EXPECT_EQ(once.centres.back(), ColourOf(9)) << "the last picture stays";
    EXPECT_EQ(once.positions.back(), 1000);
    const Played again = PlayClip(Clip(sound), 1300, true);
    EXPECT_EQ(again.ends, 0);
    // 1000 ms of movie at the frame of 1050; then 250 ms into the second pass.
    EXPECT_EQ(again.centres.back(), ColourOf(2));
    EXPECT_EQ(again.positions.back(), 250);
  }
}

TEST(Movie, SeeksPausesAndTheClockWithoutSound) {
  TestHost host(true);
  auto movie = TMovie::Open(StreamOf(Clip(false)), "clip.avi", host);
  host.Frame(*movie, 0);
  EXPECT_EQ(Centre(*movie), ColourOf(0)) << "a waiting movie shows its first picture";
  EXPECT_TRUE(movie->NeedPaint());
  EXPECT_FALSE(movie->NeedPaint()) << "once per picture";
  const struct {
    int32_t set, position;
    int picture;
  } seeks[] = {{700, 700, 7}, {-5, 0, 0}, {350, 350, 3}, {5000, 1000, 9}};
  for (const auto& s : seeks) {
    movie->SetPositionMs(s.set);
    host.Frame(*movie, 0);
    EXPECT_EQ(movie->PositionMs(), s.position) << s.set;
    EXPECT_EQ(Centre(*movie), ColourOf(s.picture)) << s.set;
  }
  movie->SetPositionMs(200);
  // Play counts from the clock at the call: starting from 200 at game time 1000, the frame at 1150
  // is at 200 + 150 = 350.
  host.clock = 1000;
  movie->Play();
  host.Frame(*movie, 1150);
  EXPECT_EQ(movie->PositionMs(), 350);
  movie->Pause();
  EXPECT_TRUE(movie->IsPaused());
  EXPECT_FALSE(movie->IsPlaying());
  host.Frame(*movie, 5000);
  EXPECT_EQ(movie->PositionMs(), 350) << "paused time does not count";
  // Play resumes from 350 with the clock at 5000, so the frame at 5300 gives 650, picture 6.
  movie->Play();
  host.Frame(*movie, 5300);
  EXPECT_EQ(movie->PositionMs(), 650);
  EXPECT_EQ(Centre(*movie), ColourOf(6));
}

TEST(Movie, TheSoundtrackWithVolumeAndPan) {
  const struct {
    int32_t volume, pan;
    double left, right;  // gains
  } cases[] = {{0, 0, 1, 1}, {-10'000, 0, 0, 0}, {-600, 0, 0.50119, 0.50119}, {0, -10'000, 1, 0},
               {0, 2'000, 0.1, 1}};
  // Gains follow 10^(volume / 2000): -600 gives 10^-0.3 = 0.50119 and -10000 is silent. A positive
  // pan lowers the left and a negative one the right on the same scale, so pan 2000 puts the left
  // at 0.1.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.volume << " " << c.pan);
    TestHost host(true);
    auto movie = TMovie::Open(StreamOf(Clip(true)), "clip.avi", host);
    movie->SetVolume(c.volume);
    movie->SetPan(c.pan);
    EXPECT_EQ(movie->Volume(), c.volume);
    host.clock = kStepMs;
    movie->Play();
    host.TakeSamples();  // the frame of 50 takes 0 .. 2204: the first of the soundtrack
    for (int64_t t = 100; t <= 400; t += kStepMs)
      host.Frame(*movie, t);
    // 400 ms at 44.1 samples per ms is 17640 sample frames, two samples each.
    ASSERT_EQ(host.heard.size(), size_t{17'640} * 2);
    // Every 97th frame is checked against the tone times each side's gain, within 2 for rounding.
    for (size_t i = 0; i < 17'640; i += 97) {
      EXPECT_NEAR(host.heard[2 * i], ToneSample(i) * c.left, 2.0) << i;
      EXPECT_NEAR(host.heard[2 * i + 1], ToneSample(i) * c.right, 2.0) << i;
    }
  }
}

TEST(Movie, TwoRunsShowAndSoundTheSame) {
  const Bytes clip = Clip(true);
  // Repeating through 2600 ms wraps the clip twice; both runs must give identical pictures,
  // positions and samples.
  const Played a = PlayClip(clip, 2600, true);
  const Played b = PlayClip(clip, 2600, true);
  EXPECT_EQ(a.centres, b.centres);
  EXPECT_EQ(a.positions, b.positions);
  EXPECT_EQ(a.heard, b.heard);
  EXPECT_FALSE(a.heard.empty());
}

TEST(Movie, CodecsOfDebiansFfmpeg) {
  const Bytes avi = Clip(true);
  // Sound encoders that prime (MP3, WMA) make ffmpeg place the pictures later in the file;
  // these keep the clip's own timing.
  const struct {
    const char* name;
    const char* args;
    const char* ext;
    bool audio;
  } cases[] = {
      {"MPEG-4 part 2 with PCM", "-c:v mpeg4 -q:v 2 -c:a pcm_s16le", "avi", true},
      {"WMV2", "-c:v wmv2 -q:v 2 -an", "wmv", false},
      {"MPEG-1 at 25 fps with MP2", "-r 25 -c:v mpeg1video -q:v 2 -c:a mp2", "mpg", true},
      {"H.264 with AAC in MP4", "-c:v libx264 -qp 10 -pix_fmt yuv420p -c:a aac", "mp4", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file;
    try {
      file = test::FfmpegMovie(avi, c.args, c.ext);
    } catch (const std::runtime_error& e) {
      if (std::string(c.ext) == "mp4") continue;  // no x264 encoder in this ffmpeg
      throw;
    }
    const std::string name = std::string("clip.") + c.ext;
    // Probe reports the size, whether there is sound, and the length to within 80 ms of the clip's
    // second.
    const MovieInfo info = TMovie::Probe(StreamOf(file), name);
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 48);
    EXPECT_EQ(info.audio, c.audio);
    EXPECT_NEAR(info.lengthMs, 1000, 80);
    for (const int32_t at : {0, 250, 550, 900}) {
      // Each picture must match picture at / 100 to within 10 per channel, because the codecs are
      // lossy.
      const TDIBSurface shot = TMovie::FrameAt(StreamOf(file), name, at);
      EXPECT_TRUE(Near(shot.NativeToRGB(shot.GetPixel(32, 24)), ColourOf(at / 100), 10)) << at;
    }
    TestHost host(true);
    auto movie = TMovie::Open(StreamOf(file), name, host);
    host.clock = kStepMs;
    movie->Play();
    // Started at 50, the frame at 600 is 550 ms in, which is picture 5.
    for (int64_t t = kStepMs; t <= 600; t += kStepMs)
      host.Frame(*movie, t);
    EXPECT_TRUE(Near(Centre(*movie), ColourOf(5), 10)) << std::hex << Centre(*movie);
  }
}

TEST(Movie, OddSizesAreScaledWithoutOverruns) {
  TestHost host(true);
  auto movie = TMovie::Open(StreamOf(Clip(false, 33, 17)), "odd.avi", host);
  EXPECT_EQ(movie->Info().width, 33);
  EXPECT_EQ(movie->Info().height, 17);
  host.Frame(*movie, 0);
  const TDIBSurface& p = movie->Picture();
  // The four corners of the 33 x 17 picture; each must hold picture 0's colour.
  for (const auto& [x, y] : {std::pair{0, 0}, {32, 0}, {0, 16}, {32, 16}})
    EXPECT_EQ(p.NativeToRGB(p.GetPixel(x, y)), ColourOf(0)) << x << "," << y;
}

// Returns the MediaError's detail, or "opened" when the file opens; other exceptions pass through.
std::string DetailOfOpening(const Bytes& file) {
  TestHost host(true);
  try {
    TMovie::Open(StreamOf(file), "bad.avi", host);
  } catch (const MediaError& e) {
    return e.detail();
  }
  return "opened";
}

TEST(Movie, DamagedAndOversizedFilesAreRefused) {
  test::AviClip huge;
  huge.headerWidth = 9000;
  const Bytes text{'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e'};
  const struct {
    const char* name;
    Bytes file;
    const char* detail;
  } cases[] = {
      {"empty", {}, "bad.avi: "},
      {"text", text, "bad.avi: "},
      {"wider than 8192", test::WriteAvi(huge), "9000"},
  };
  for (const auto& c : cases) {
    const std::string detail = DetailOfOpening(c.file);
    // Each refusal's detail must contain its text: the file name for unreadable data and the width
    // 9000 for the oversized header.
    EXPECT_NE(detail.find(c.detail), std::string::npos) << c.name << ": " << detail;
    EXPECT_NE(detail, "opened") << c.name;
  }
}

TEST(Movie, TruncatedAndScrambledFilesOpenAndEndOrAreRefused) {
  const Bytes clip = Clip(true);
  std::vector<Bytes> files;
  // Prefixes of the clip, starting from the empty one, about a 23rd of its length apart.
  for (size_t cut = 0; cut < clip.size(); cut += clip.size() / 23)
    files.emplace_back(clip.begin(), clip.begin() + static_cast<ptrdiff_t>(cut));
  // Copies with 64 bytes XORed with 0xA5, starting at byte 200 and then about every 11th of the
  // clip.
  for (size_t at = 200; at < clip.size(); at += clip.size() / 11) {
    Bytes scrambled = clip;
    for (size_t i = at; i < at + 64 && i < scrambled.size(); ++i)
      scrambled[i] ^= 0xA5;
    files.push_back(std::move(scrambled));
  }
  for (size_t i = 0; i < files.size(); ++i) {
    TestHost host(true);
    std::unique_ptr<TMovie> movie;
    try {
      // Refusal with MediaError is allowed; a file that opens must report its end within 3000 ms
      // of clock.
      movie = TMovie::Open(StreamOf(files[i]), "cut.avi", host);
    } catch (const MediaError&) {
      continue;
    }
    movie->Play();
    bool ended = false;
    for (int64_t t = kStepMs; t <= 3000 && !ended; t += kStepMs) {
      host.Frame(*movie, t);
      ended = movie->IsEnd();
    }
    EXPECT_TRUE(ended) << "file " << i << " of " << files.size() << " never ends";
  }
}

// A threaded device takes samples from its own thread while the frame thread plays, seeks,
// pauses and deletes movies.
TEST(Movie, StopsSeeksAndDeletesWhileTheDecoderRuns) {
  // Not clocked: the device thread below mixes on its own, without FillAhead or the clock.
  TestHost host(false);
  std::atomic<bool> stop{false};
  std::thread device([&] {
    // 441 stereo sample frames, 10 ms of sound, are mixed under mixLock on each pass, about every
    // millisecond.
    std::vector<int16_t> mix(2 * 441);
    while (!stop.load()) {
      {
        std::lock_guard guard(host.mixLock);
        for (MovieSoundtrack* t : host.tracks)
          t->AddInto(mix.data(), 441);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const Bytes clip = Clip(true);
  for (int round = 0; round < 12; ++round) {
    // Each round's movie is deleted at the end of the round while the device thread is still
    // mixing.
    auto movie = TMovie::Open(StreamOf(clip), "clip.avi", host);
    movie->SetAutoRepeat(round % 2 == 0);
    movie->Play();
    // Round r does r steps of 7 ms, each with a Pump and a seek to i x 97 ms; an i % 3 of 1 pauses
    // and an i % 3 of 2 plays.
    for (int i = 0; i < round; ++i) {
      host.clock += 7;
      movie->Pump();
      movie->SetPositionMs(i * 97);
      if (i % 3 == 1) movie->Pause();
      if (i % 3 == 2) movie->Play();
    }
    if (round == 11) {
      // The decoder catches up with a seek without the frame thread waiting for it.
      movie->Pause();
      movie->SetPositionMs(700);
      bool seen = false;
      // Polls up to 2000 times, 1 ms apart, for picture 7 of the seek to 700.
      for (int i = 0; i < 2000 && !seen; ++i) {
        movie->Pump();
        seen = Centre(*movie) == ColourOf(7);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_TRUE(seen);
    }
  }
  stop = true;
  device.join();
  EXPECT_TRUE(host.tracks.empty()) << "every deleted movie unplugged its soundtrack";
}

}  // namespace
}  // namespace kova
