// Ogg Vorbis and Windows Media files encoded at test time by oggenc and ffmpeg.
#include <gtest/gtest.h>

#include "media/fixtures.h"
#include "media/pcm.h"

namespace kova {
namespace {

using test::ReadAll;
using test::Shared;

// Returns the detail of the MediaError that opening throws, or "opened" when nothing is thrown;
// other exceptions propagate. The name "bad.snd" is passed so that cases can match on it.
std::string DetailOfOpening(Bytes file, MediaKind kind) {
  try {
    OpenPcmDecoder(Shared(std::move(file)), kind, "bad.snd");
  } catch (const MediaError& e) {
    return e.detail();
  }
  return "opened";
}

TEST(VorbisDecoder, TwoSecondsOfStereo) {
  auto d = OpenPcmDecoder(Shared(test::OggTone(2.0)), MediaKind::kOgg, "t.ogg");
  EXPECT_EQ(d->Format(), MakePcmFormat(2, 44'100, 16));
  EXPECT_NEAR(d->LengthMs(), 2000, 1);
  // A 4099-byte piece is not a whole number of frames, so reads cross frame boundaries and must
  // still total Size().
  const Bytes all = ReadAll(*d, 4099);
  EXPECT_EQ(static_cast<int64_t>(all.size()), d->Size());
  // Seeking is sample exact: the same bytes as reading on from there.
  const struct {
    int64_t set, expected;
  } seeks[] = {{70'001, 70'000}, {-1, 0}, {d->Size() + 10, d->Size()}};
  for (const auto& s : seeks) {
    d->SetPosition(s.set);
    EXPECT_EQ(d->Position(), s.expected);
    const Bytes tail = ReadAll(*d);
    EXPECT_EQ(tail, Bytes(all.begin() + s.expected, all.end())) << s.set;
  }
}

TEST(VorbisDecoder, MonoAt22050KeepsItsFormat) {
  auto d = OpenPcmDecoder(Shared(test::OggTone(0.5, 1, 22'050)), MediaKind::kOgg, "m.ogg");
  EXPECT_EQ(d->Format(), MakePcmFormat(1, 22'050, 16));
  EXPECT_NEAR(d->LengthMs(), 500, 1);
}

// Pages whose first packet runs on for more than 1 MiB.
Bytes OggWithHugeFirstPacket() {
  Bytes file;
  // Each page carries 255 segments of 255 bytes, 65,025 bytes, and every lacing value is 255, so
  // the packet never ends. Seventeen pages hold 1,105,425 bytes, just over 1,048,576, while
  // sixteen hold only 1,040,400.
  for (int page = 0; page < 17; ++page) {
    ByteWriter w;
    w.Raw("OggS");
    w.U8(0);
    // The header fields that follow are version 0, the type, granule 0, serial 1, the page number
    // and a zero word.
    w.U8(page == 0 ? 2 : 1);  // first page, then continued
    w.U64(0);
    w.U32(1);
    w.U32(static_cast<uint32_t>(page));
    w.U32(0);
    // A count of 255 segments, then 255 lacing values of 255.
    w.U8(255);
    for (int i = 0; i < 255; ++i)
      w.U8(255);
    w.Raw(Bytes(255 * 255, 0));
    file.insert(file.end(), w.Data().begin(), w.Data().end());
  }
  return file;
}

TEST(VorbisDecoder, DamagedFilesAreRefused) {
  const Bytes good = test::OggTone(0.2);
  Bytes flipped = good;
  // XOR over the first 200 bytes scrambles the capture pattern and the headers while keeping the
  // length.
  for (size_t i = 0; i < 200 && i < flipped.size(); ++i)
    flipped[i] ^= 0x5A;
  const struct {
    const char* name;
    Bytes file;
    const char* detail;
  } cases[] = {
      {"empty", {}, "empty"},
      {"text", Bytes{'n', 'o', 't', ' ', 'o', 'g', 'g'}, "not an Ogg Vorbis file"},
      {"first page only", Bytes(good.begin(), good.begin() + 40), "not an Ogg Vorbis file"},
      {"scrambled headers", flipped, "not an Ogg Vorbis file"},
      {"huge headers", OggWithHugeFirstPacket(), "Vorbis headers of more than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The detail is computed a second time only to print it when the check fails.
    EXPECT_NE(DetailOfOpening(c.file, MediaKind::kOgg).find(c.detail), std::string::npos)
        << DetailOfOpening(c.file, MediaKind::kOgg);
  }
}

TEST(VorbisDecoder, ACutFilePlaysUpToItsLastWholePage) {
  // Cut in the middle: the length comes from the last page there, and every byte reads.
  const Bytes good = test::OggTone(8.0);
  // Half of eight seconds, so the length must come out between 0.5 s and 4.5 s. Every byte up to
  // Size() must still be readable.
  auto d = OpenPcmDecoder(Shared(Bytes(good.begin(), good.begin() + good.size() / 2)),
                          MediaKind::kOgg, "cut.ogg");
  EXPECT_GT(d->LengthMs(), 500);
  EXPECT_LT(d->LengthMs(), 4500);
  EXPECT_EQ(static_cast<int64_t>(ReadAll(*d).size()), d->Size());
}

TEST(WindowsMediaDecoder, OneSecondOfWmav2) {
  auto d = OpenPcmDecoder(Shared(test::WmaTone(1.0)), MediaKind::kWindowsMedia, "t.wma");
  EXPECT_EQ(d->Format(), MakePcmFormat(2, 44'100, 16));
  EXPECT_NEAR(d->LengthMs(), 1000, 30);
  const Bytes all = ReadAll(*d, 3001);
  ASSERT_EQ(static_cast<int64_t>(all.size()), d->Size());
  // The tone is there: not silence.
  int peak = 0;
  // Little-endian 16-bit samples from both channels. A tone at amplitude 0.5 peaks near 16,383, so
  // 8000 leaves room for the encoder's loss.
  for (size_t i = 0; i + 1 < all.size(); i += 2)
    peak = std::max(peak, std::abs(static_cast<int16_t>(all[i] | (all[i + 1] << 8))));
  EXPECT_GT(peak, 8000);
  // A seek decodes forward from the start: the same bytes as reading on.
  d->SetPosition(88'202);
  EXPECT_EQ(d->Position(), 88'200);
  EXPECT_EQ(ReadAll(*d), Bytes(all.begin() + 88'200, all.end()));
  // Twice the size clamps to Size(), leaving nothing to read.
  d->SetPosition(d->Size() * 2);
  EXPECT_EQ(d->Position(), d->Size());
  EXPECT_TRUE(ReadAll(*d).empty());
}

// An ASF header with a content encryption object added among its children.
Bytes Protected(Bytes wma) {
  // A bare 24-byte object, inserted as is.
  const Bytes object = {0xFB, 0xB3, 0x11, 0x22, 0x23, 0xBD, 0xD2, 0x11, 0xB4, 0xB7, 0x00, 0xA0,
                        0xC9, 0x55, 0xFC, 0x6E, 24,   0,    0,    0,    0,    0,    0,    0};
  // The header object's 64-bit size is at 16, its 32-bit child count at 24, and its first child at
  // 30.
  constexpr size_t kFirstChild = 30, kSizeAt = 16, kCountAt = 24;
  wma.insert(wma.begin() + kFirstChild, object.begin(), object.end());
  ByteReader r(wma, "p.wma");
  r.Seek(kSizeAt);
  // The insert at 30 lies past both fields, so they are read unmoved. They grow by the object's
  // size and one child, then are written back little-endian.
  const uint64_t size = r.U64() + object.size();
  const uint32_t count = r.U32() + 1;
  for (int i = 0; i < 8; ++i)
    wma[kSizeAt + i] = static_cast<uint8_t>(size >> (8 * i));
  for (int i = 0; i < 4; ++i)
    wma[kCountAt + i] = static_cast<uint8_t>(count >> (8 * i));
  return wma;
}

TEST(WindowsMediaDecoder, DamagedProtectedAndForeignFilesAreRefused) {
  const Bytes good = test::WmaTone(0.3);
  const PcmFormat f = MakePcmFormat(2, 44'100, 16);
  const struct {
    const char* name;
    Bytes file;
    const char* detail;
  } cases[] = {
      {"empty", {}, "empty"},
      {"short", Bytes(10, 0), "bad.snd"},
      {"garbage", Bytes(5000, 0x41), "the container cannot be read"},
      {"header only", Bytes(good.begin(), good.begin() + 60), "bad.snd"},
      {"protected", Protected(good), "the file is protected"},
      {"not a WMA codec",
       test::FfmpegEncode(WriteWav(f, test::Tone(f, 440, 0.2)), "pcm_s16le", "asf"),
       "sound codec 'pcm_s16le' is not played"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string detail = DetailOfOpening(c.file, MediaKind::kWindowsMedia);
    EXPECT_NE(detail.find(c.detail), std::string::npos) << detail;
    // Also guards against a detail that merely contains the expected text while the file actually
    // opened.
    EXPECT_NE(detail, "opened");
  }
}

}  // namespace
}  // namespace kova
