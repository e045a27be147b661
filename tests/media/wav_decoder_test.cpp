/*
 * Checks the WAV reader end to end on files built by WriteWav, along with the PCM helpers beside
 * it. Plain PCM deeper than 8 bits and float decode to 16-bit samples, 8-bit stays as it is, and
 * other codecs go through FFmpeg. Positions and sizes count decoded bytes in whole frames. Damaged
 * headers must raise a MediaError whose detail names the file and the fault. A writer fed in
 * pieces must produce the same bytes as WriteWav.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "media/fixtures.h"
#include "media/pcm.h"
#include "media/wav_file.h"

namespace kova {
namespace {

using test::ReadAll;
using test::Shared;

// Wraps the bytes as shared input and opens them as a WAV; the name appears in error details, as
// the damage test checks.
std::unique_ptr<PcmDecoder> OpenWav(Bytes file, const std::string& name = "t.wav") {
  return OpenPcmDecoder(Shared(std::move(file)), MediaKind::kWav, name);
}

// Reads the decoded bytes as native 16-bit samples, dropping an odd trailing byte.
std::vector<int16_t> Samples16(const Bytes& b) {
  std::vector<int16_t> s(b.size() / 2);
  std::memcpy(s.data(), b.data(), s.size() * 2);
  return s;
}

TEST(WavDecoder, OneSecondMono16At22050) {
  const PcmFormat f = MakePcmFormat(1, 22'050, 16);
  const Bytes pcm = test::Tone(f, 440, 1.0);
  auto d = OpenWav(WriteWav(f, pcm));
  // 22050 frames of 2 bytes make 44100 bytes, which is 1000 ms.
  const PcmFormat expected{1, 1, 22'050, 44'100, 2, 16, 0};
  EXPECT_EQ(d->Format(), expected);
  EXPECT_EQ(d->Size(), 44'100);
  EXPECT_EQ(d->LengthMs(), 1000);
  EXPECT_EQ(ReadAll(*d, 333), pcm);  // odd pieces still give whole frames only
  EXPECT_EQ(d->Position(), 44'100);
}

// Each layout of plain PCM and float, with samples at the edges of the 16-bit reduction.
TEST(WavDecoder, DeepSamplesAreRoundedAndClampedTo16Bits) {
  struct Case {
    const char* name;
    uint16_t tag, bits;
    WavHeader header;
    Bytes data;  // mono samples
    std::vector<int16_t> expected;
  };
  auto f32 = [](std::initializer_list<float> v) {
    Bytes b;
    for (float f : v) {
      uint8_t x[4];
      std::memcpy(x, &f, 4);
      b.insert(b.end(), x, x + 4);
    }
    return b;
  };
  // Scaling traced: 24-bit divides by 256, so 0x7FFFFF gives 32767.996, clamped to 32767. 32-bit
  // divides by 65536, so 0x8000 gives 0.5 and then 1. Float multiplies by 32768, so 0.5 gives
  // 16384, 1.0 clamps to 32767 and NaN gives 0.
  const Case cases[] = {
      {"16-bit as is",
       1,
       16,
       WavHeader::kPlain,
       {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00},
       {-32768, 32767, 1}},
      // 0x7FFFFF rounds up past 32767; +0.5 rounds up, -0.5 rounds towards +, -0.504 down.
      {"24-bit",
       1,
       24,
       WavHeader::kPlain,
       {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x80, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0xFF,
        0xFF},  // 0x7FFFFF, -0x800000, 128, -128, -129
       {32767, -32768, 1, 0, -1}},
      {"32-bit",
       1,
       32,
       WavHeader::kPlain,
       {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80},
       {32767, 1, -32768}},
      {"float",
       3,
       32,
       WavHeader::kPlain,
       f32({1.0f, -1.0f, 0.5f, 2.0f, -3.0f, NAN, INFINITY}),
       {32767, -32768, 16384, 32767, -32768, 0, 32767}},
      {"extensible 24-bit",
       1,
       24,
       WavHeader::kExtensible,
       {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0},
       {16384, -16384}},
      {"extensible float", 3, 32, WavHeader::kExtensible, f32({-0.25f}), {-8192}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tag is set after MakePcmFormat to pick PCM (1) or float (3). For every case the decoder
    // reports mono 16-bit at the same rate, with two bytes per expected sample.
    PcmFormat f = MakePcmFormat(1, 8000, c.bits);
    f.tag = c.tag;
    auto d = OpenWav(WriteWav(f, c.data, c.header));
    EXPECT_EQ(d->Format(), MakePcmFormat(1, 8000, 16));
    EXPECT_EQ(d->Size(), static_cast<int64_t>(c.expected.size() * 2));
    // Reading in 4-byte pieces checks that small reads still yield every sample.
    EXPECT_EQ(Samples16(ReadAll(*d, 4)), c.expected);
  }
}

TEST(WavDecoder, EightBitStaysEightBit) {
  const PcmFormat f = MakePcmFormat(2, 11'025, 8);
  auto d = OpenWav(WriteWav(f, Bytes{0, 255, 128, 1}));
  // 8-bit input keeps its own format and bytes unchanged, unlike the deeper layouts.
  EXPECT_EQ(d->Format(), f);
  EXPECT_EQ(ReadAll(*d), (Bytes{0, 255, 128, 1}));
}

TEST(WavDecoder, PositionsAreClampedAndWholeFrames) {
  const PcmFormat f = MakePcmFormat(2, 44'100, 24);  // 6 bytes a frame, 4 once decoded
  Bytes pcm;
  for (int i = 0; i < 60; ++i)
    pcm.push_back(static_cast<uint8_t>(i));
  auto d = OpenWav(WriteWav(f, pcm));
  ASSERT_EQ(d->Size(), 40);
  const struct {
    int64_t set, expected;
  } cases[] = {{-5, 0}, {7, 4}, {9, 8}, {40, 40}, {1'000'000, 40}, {INT64_MAX, 40}};
  for (const auto& c : cases) {
    d->SetPosition(c.set);
    EXPECT_EQ(d->Position(), c.expected) << c.set;
  }
  d->SetPosition(8);
  const Bytes tail = ReadAll(*d);
  d->SetPosition(0);
  const Bytes all = ReadAll(*d);
  // Seeking to 8 and reading gives the full read minus its first 8 bytes, and at the end Read
  // returns 0.
  EXPECT_EQ(tail, Bytes(all.begin() + 8, all.end()));
  uint8_t b[4];
  EXPECT_EQ(d->Read(b, 4), 0u);  // at the end
}

TEST(WavDecoder, ChunksAroundTheDataAndAnOverlongDataChunk) {
  const PcmFormat f = MakePcmFormat(1, 8000, 16);
  Bytes file = WriteWav(f, Bytes{1, 0, 2, 0, 3, 0});
  // An odd-sized chunk with its pad byte before "fmt ", which the reader must step over.
  const Bytes list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  // Inserted right after the 12-byte RIFF/WAVE header, 3 data bytes plus one pad byte make 12.
  // Adding 12 to the low byte of the RIFF size keeps the outer size in step.
  file.insert(file.begin() + 12, list.begin(), list.end());
  file[4] += static_cast<uint8_t>(list.size());
  EXPECT_EQ(OpenWav(file)->Size(), 6);
  // A data chunk claiming more than the file holds plays what is there, in whole frames.
  Bytes longer = file;
  // The data chunk's 6 bytes sit at the end, so its size field starts 10 bytes from the end.
  // Setting the field's third byte to 0x10 adds 0x100000 to the claim.
  const size_t dataSizeAt = longer.size() - 6 - 4;
  longer[dataSizeAt + 2] = 0x10;
  // The extra byte would be half of a 2-byte mono frame, so Size stays 6.
  longer.push_back(9);  // half a frame
  auto d = OpenWav(longer);
  EXPECT_EQ(d->Size(), 6);
  EXPECT_EQ(ReadAll(*d), (Bytes{1, 0, 2, 0, 3, 0}));
}

TEST(WavDecoder, AnEmptyDataChunkIsAnEmptySound) {
  auto d = OpenWav(WriteWav(MakePcmFormat(2, 44'100, 16), {}));
  EXPECT_EQ(d->Size(), 0);
  EXPECT_EQ(d->LengthMs(), 0);
  EXPECT_TRUE(ReadAll(*d).empty());
}

// Writes a plain header with one field changed.
Bytes PatchedWav(size_t at, std::initializer_list<uint8_t> bytes) {
  // A stereo 16-bit header with 16 zero data bytes, with the given bytes copied over it at `at`.
  Bytes w = WriteWav(MakePcmFormat(2, 44'100, 16), Bytes(16, 0));
  std::copy(bytes.begin(), bytes.end(), w.begin() + static_cast<std::ptrdiff_t>(at));
  return w;
}

TEST(WavDecoder, DamagedFilesRaiseTheSoundMessageWithTheirDetail) {
  // Offsets in the plain header: 12 "fmt ", 16 its size, 22 channels, 24 rate, 32 alignment,
  // 36 "data".
  const struct {
    const char* name;
    Bytes file;
    const char* detail;
  } cases[] = {
      {"empty", {}, "empty"},
      {"not RIFF", PatchedWav(0, {'R', 'I', 'F', 'X'}), "not a RIFF file"},
      {"not WAVE", PatchedWav(8, {'A', 'V', 'I', ' '}), "not a WAVE file"},
      {"short fmt", PatchedWav(16, {8}), "fmt chunk of 8 bytes"},
      {"no channels", PatchedWav(22, {0}), "0 channels"},
      {"nine channels", PatchedWav(22, {9}), "9 channels"},
      {"999 Hz", PatchedWav(24, {0xE7, 0x03, 0, 0}), "999 Hz"},
      {"384,001 Hz", PatchedWav(24, {0x01, 0xDC, 0x05, 0}), "384001 Hz"},
      {"wrong alignment", PatchedWav(32, {3}), "block alignment 3"},
      {"chunk past the end", PatchedWav(16, {0xFF, 0xFF, 0, 0}), "bytes, only"},
      {"no data", PatchedWav(36, {'d', 'a', 't', 'x'}), "no data chunk"},
      {"no fmt", PatchedWav(12, {'f', 'm', 't', 'x'}), "data chunk before the fmt chunk"},
      {"RIFF size too small for WAVE", PatchedWav(4, {3, 0, 0, 0}), "no fmt chunk"},
      {"header only", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, "no fmt chunk"},
  };
  // The RIFF size bounds the chunk search, so a size of 3 hides the fmt chunk that is present.
  // Each case must throw a MediaError whose detail holds the name passed in and the expected text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      OpenWav(c.file, "bad.wav");
      ADD_FAILURE() << "opened";
    } catch (const MediaError& e) {
      EXPECT_NE(e.detail().find("bad.wav"), std::string::npos) << e.detail();
      EXPECT_NE(e.detail().find(c.detail), std::string::npos) << e.detail();
    }
  }
}

TEST(WavDecoder, OtherCodecsGoThroughFfmpeg) {
  const PcmFormat f = MakePcmFormat(1, 22'050, 16);
  // Encodes a one-second tone as MS ADPCM with FFmpeg, then confirms that the header no longer
  // names plain PCM.
  const Bytes adpcm = test::FfmpegEncode(WriteWav(f, test::Tone(f, 440, 1.0)), "adpcm_ms", "wav");
  ASSERT_NE(ReadWavInfo(adpcm, "a.wav").codec, kWaveTagPcm);
  auto d = OpenWav(adpcm);
  EXPECT_EQ(d->Format(), f);
  // The compressed length is only checked to within 30 ms, but the full read must match Size
  // exactly.
  EXPECT_NEAR(d->LengthMs(), 1000, 30);
  EXPECT_EQ(static_cast<int64_t>(ReadAll(*d).size()), d->Size());
}

TEST(WavWriter, AFileWrittenInPiecesReadsBack) {
  const test::TempDir dir;
  const PcmFormat f = MakePcmFormat(2, 44'100, 16);
  const Bytes pcm = test::Tone(f, 1000, 0.1);
  {
    // The block ends the writer before the file is read back. The bytes must equal WriteWav's for
    // the same samples.
    WavFileWriter w((dir / "cap.wav").string(), f);
    w.Append(std::span(pcm).first(1000));
    w.Append(std::span(pcm).subspan(1000));
    w.Finish();
    EXPECT_EQ(w.DataBytes(), pcm.size());
  }
  const Bytes file = test::ReadFileBytes(dir / "cap.wav");
  EXPECT_EQ(file, WriteWav(f, pcm));
  auto d = OpenWav(file);
  EXPECT_EQ(d->Format(), f);
  EXPECT_EQ(ReadAll(*d), pcm);
}

TEST(PcmMs, LengthsRoundAndPositionsFallOnFrames) {
  const PcmFormat mono = MakePcmFormat(1, 22'050, 16);
  const PcmFormat stereo = MakePcmFormat(2, 44'100, 16);
  // 1 ms of mono 22050 Hz is 22.05 frames, truncated to 22, times 2 bytes.
  EXPECT_EQ(PcmBytesAtMs(mono, 1), 44);  // 22.05 frames -> 22
  EXPECT_EQ(PcmBytesAtMs(stereo, 1), 176);
  EXPECT_EQ(PcmBytesAtMs(stereo, -3), 0);
  EXPECT_EQ(PcmBytesAtMs(mono, 1000), 44'100);
  EXPECT_EQ(PcmLengthMs(stereo, 176'400), 1000);
  // Lengths round to the nearest millisecond, and a default-constructed format gives 0.
  EXPECT_EQ(PcmLengthMs(stereo, 4 * 22), 0);  // 0.499 ms
  EXPECT_EQ(PcmLengthMs(stereo, 4 * 23), 1);  // 0.522 ms
  EXPECT_EQ(PcmLengthMs(PcmFormat{}, 100), 0);
}

TEST(MediaKind, ByExtensionIgnoringCase) {
  EXPECT_EQ(MediaKindOf("bgm.OGG"), MediaKind::kOgg);
  EXPECT_EQ(MediaKindOf("a.b/voice.Wav"), MediaKind::kWav);
  EXPECT_EQ(MediaKindOf("x.wma"), MediaKind::kWindowsMedia);
  EXPECT_EQ(MediaKindOf("x.ASF"), MediaKind::kWindowsMedia);
  EXPECT_EQ(MediaKindOf("x.wmv"), MediaKind::kWindowsMedia);
  // .mid is not a media kind here, and a bare "wav" without a dot matches nothing.
  EXPECT_EQ(MediaKindOf("x.mid"), std::nullopt);
  EXPECT_EQ(MediaKindOf("wav"), std::nullopt);
}

}  // namespace
}  // namespace kova
