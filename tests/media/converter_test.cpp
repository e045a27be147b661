/*
 * Checks SampleConverter, which turns PCM bytes of a given format into interleaved 16-bit stereo
 * at kOutputRate and returns how many frames it wrote. The tests pin exact output for the mixer
 * formats, channel dropping and linear interpolation, and that pitch survives resampling. They
 * also check that conversion in random pieces matches one call, that SourceBytesFor asks for
 * exactly enough input, that frames not fitting the output are held for the next call, and that
 * unusable formats are refused at construction.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "media/fixtures.h"
#include "media/pcm.h"

namespace kova {
namespace {

// Convert returns frames, so the int16 count is twice that. Eight int16 per source byte covers
// 8-bit mono at 11,025 Hz, where one byte becomes four stereo frames.
std::vector<int16_t> ConvertAll(const PcmFormat& f, const Bytes& src) {
  SampleConverter c(f);
  std::vector<int16_t> out(src.size() * 8 + 16);
  out.resize(2 * c.Convert(src, out));
  return out;
}

// The cast through uint16_t lets a negative value's high byte shift without sign.
Bytes Le16(std::initializer_list<int16_t> v) {
  Bytes b;
  for (int16_t s : v) {
    b.push_back(static_cast<uint8_t>(s));
    b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
  }
  return b;
}

// Seeded, so every run sees the same bytes.
Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  Bytes b(n);
  for (uint8_t& x : b)
    x = static_cast<uint8_t>(g());
  return b;
}

// 20,000 bytes are 5000 stereo frames; the native format must pass through unchanged for any bit
// pattern.
TEST(SampleConverter, UnityPassesThroughBitExact) {
  const Bytes src = RandomBytes(4 * 5000, 1);
  const auto out = ConvertAll(MakePcmFormat(2, 44'100, 16), src);
  ASSERT_EQ(out.size() * 2, src.size());
  EXPECT_EQ(std::memcmp(out.data(), src.data(), src.size()), 0);
}

// The eight formats of the wave-out mixer, each with the output it must give exactly.
TEST(SampleConverter, TheEightMixerFormatsConvertExactly) {
  // 8-bit samples become (b - 128) * 256: 0x00 gives -32768, 0x80 gives 0, 0x81 gives 256 and 0xFF
  // gives 32512. Mono goes to both channels, and at 22,050 Hz each frame appears twice, the last
  // one included.
  const struct {
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    Bytes src;
    std::vector<int16_t> out;
  } cases[] = {
      {2, 44'100, 16, Le16({1, -2, 3, -4}), {1, -2, 3, -4}},
      {1, 44'100, 16, Le16({5, -6}), {5, 5, -6, -6}},
      {2, 22'050, 16, Le16({7, -8, 9, 10}), {7, -8, 7, -8, 9, 10, 9, 10}},
      {2, 44'100, 8, {0x00, 0xFF, 0x80, 0x81}, {-32768, 32512, 0, 256}},
      {1, 44'100, 8, {0x00, 0x80, 0xFF}, {-32768, -32768, 0, 0, 32512, 32512}},
      {2, 22'050, 8, {0x00, 0xFF}, {-32768, 32512, -32768, 32512}},
      {1, 22'050, 16, Le16({-300}), {-300, -300, -300, -300}},
      {1,
       22'050,
       8,
       {0x00, 0x80, 0xFF},
       {-32768, -32768, -32768, -32768, 0, 0, 0, 0, 32512, 32512, 32512, 32512}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " ch " + std::to_string(c.rate) + " Hz " +
                 std::to_string(c.bits) + " bits");
    EXPECT_EQ(ConvertAll(MakePcmFormat(c.channels, c.rate, c.bits), c.src), c.out);
  }
}

// Four-channel frames {1,2,3,4} and {5,6,7,8} keep {1,2} and {5,6}; the six-channel 8-bit frame
// keeps 0x80 and 0x81, giving 0 and 256.
TEST(SampleConverter, MoreThanTwoChannelsKeepTheFirstTwo) {
  EXPECT_EQ(ConvertAll(MakePcmFormat(4, 44'100, 16), Le16({1, 2, 3, 4, 5, 6, 7, 8})),
            (std::vector<int16_t>{1, 2, 5, 6}));
  EXPECT_EQ(ConvertAll(MakePcmFormat(6, 22'050, 8), {0x80, 0x81, 0, 0, 0, 0}),
            (std::vector<int16_t>{0, 256, 0, 256}));
}

// At 88,200 Hz outputs fall on source frames 0 and 2, and 4 has no successor, giving 0 and 200. At
// 29,400 Hz they fall at 0, 2/3 and 4/3, giving 0, 200 and 400.
TEST(SampleConverter, OtherRatesInterpolateLinearly) {
  // 88,200 Hz: every other frame; 29,400 Hz: two output frames per source frame and a half.
  EXPECT_EQ(ConvertAll(MakePcmFormat(1, 88'200, 16), Le16({0, 100, 200, 300, 400})),
            (std::vector<int16_t>{0, 0, 200, 200}));
  EXPECT_EQ(ConvertAll(MakePcmFormat(1, 29'400, 16), Le16({0, 300, 600})),
            (std::vector<int16_t>{0, 0, 200, 200, 400, 400}));
}

// Frequency by zero crossings of the left channel.
double Frequency(const std::vector<int16_t>& stereo) {
  int crossings = 0;
  for (size_t i = 2; i < stereo.size(); i += 2)
    if ((stereo[i - 2] < 0) != (stereo[i] < 0)) ++crossings;
  return crossings / 2.0 / (static_cast<double>(stereo.size() / 2) / kOutputRate);
}

// One second of a 1 kHz tone at each rate must give about one second of output, within 5 frames,
// at about 1000 Hz.
TEST(SampleConverter, A48kHzToneKeepsItsPitch) {
  for (uint32_t rate : {48'000u, 32'000u, 11'025u, 96'000u}) {
    const PcmFormat f = MakePcmFormat(1, rate, 16);
    const auto out = ConvertAll(f, test::Tone(f, 1000, 1.0, 0.7));
    // All but the outputs after the last source frame, which has no successor.
    EXPECT_NEAR(out.size() / 2.0, kOutputRate, 5.0) << rate;
    EXPECT_NEAR(Frequency(out), 1000.0, 10.0) << rate;
  }
}

TEST(SampleConverter, PiecesConvertAsOneGo) {
  std::mt19937 g(7);
  for (uint32_t rate : {44'100u, 22'050u, 48'000u, 8'000u, 96'000u}) {
    SCOPED_TRACE(rate);
    const PcmFormat f = MakePcmFormat(2, rate, 16);
    const Bytes src = RandomBytes(4 * 3001, rate);
    const auto whole = ConvertAll(f, src);
    SampleConverter c(f);
    std::vector<int16_t> pieces;
    for (size_t at = 0; at < src.size();) {
      // Pieces are whole 4-byte frames of 0 to 49 frames, empty pieces included, so state carried
      // between calls must give the same output as one call.
      const size_t n = std::min<size_t>(src.size() - at, 4 * (g() % 50));
      std::vector<int16_t> out(n * 8 + 16);
      out.resize(2 * c.Convert(std::span(src).subspan(at, n), out));
      pieces.insert(pieces.end(), out.begin(), out.end());
      at += n;
    }
    EXPECT_EQ(pieces, whole);
  }
}

// Mono 8-bit makes one byte a frame, and 7,999 Hz gives a step that does not divide evenly. Each
// round must convert to exactly the frames asked. After Reset nothing is owed, so zero frames need
// zero bytes.
TEST(SampleConverter, SourceBytesForGivesExactlyTheFramesAsked) {
  std::mt19937 g(3);
  for (uint32_t rate : {44'100u, 22'050u, 48'000u, 11'025u, 7'999u}) {
    SCOPED_TRACE(rate);
    const PcmFormat f = MakePcmFormat(1, rate, 8);
    SampleConverter c(f);
    const Bytes src = RandomBytes(100'000, 1);
    size_t at = 0;
    for (int round = 0; round < 200; ++round) {
      const size_t frames = g() % 300;
      const size_t need = c.SourceBytesFor(frames);
      ASSERT_LE(at + need, src.size());
      std::vector<int16_t> out(2 * frames);
      EXPECT_EQ(c.Convert(std::span(src).subspan(at, need), out), frames);
      at += need;
    }
    c.Reset();
    EXPECT_EQ(c.SourceBytesFor(0), 0u);
  }
}

TEST(SampleConverter, FramesThatDoNotFitComeFirstNextTime) {
  const PcmFormat f = MakePcmFormat(1, 11'025, 16);
  const Bytes src = Le16({0, 400, 800});
  const auto whole = ConvertAll(f, src);
  // Three source frames make two intervals of four outputs each at 11,025 Hz, 8 frames in all.
  ASSERT_EQ(whole.size(), 2u * 8);  // 4 per source interval, none after the last frame
  SampleConverter c(f);
  std::vector<int16_t> out(6);
  // Six int16 hold three frames, so five of the eight are kept back. Converting empty input then
  // releases them, and SourceBytesFor(5) asks for nothing new.
  ASSERT_EQ(c.Convert(src, out), 3u);
  std::vector<int16_t> got(out.begin(), out.end());
  EXPECT_EQ(c.SourceBytesFor(5), 0u);  // five frames are kept
  out.assign(16, 0);
  const size_t more = c.Convert({}, out);
  got.insert(got.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(2 * more));
  EXPECT_EQ(got, whole);
  c.Reset();
  // After Reset, one output frame needs two source frames of 2 bytes each.
  EXPECT_EQ(c.SourceBytesFor(1), 4u);  // a frame and its successor, from the start again
}

// 24 bits, zero channels and a zero rate must each throw when constructed.
TEST(SampleConverter, RefusesWhatTheDecodersNeverGive) {
  for (const PcmFormat& f :
       {MakePcmFormat(2, 44'100, 24), MakePcmFormat(0, 44'100, 16), MakePcmFormat(1, 0, 8)})
    EXPECT_THROW(SampleConverter{f}, MediaError);
}

}  // namespace
}  // namespace kova
