// Movies made at test time: an uncompressed AVI (24-bit pictures, 16-bit mono PCM sound, an
// index) written here, and other codecs encoded from it by Debian's ffmpeg.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "media/fixtures.h"
#include "testutil/temp_dir.h"

namespace kova::test {

// Describes the movie WriteAvi builds; every field has a default, so a test sets only what it
// varies. width and height always set the stored pixels, while headerWidth and headerHeight change
// only what the headers claim.
struct AviClip {
  int32_t width = 64, height = 48;
  int32_t fps = 10;
  int32_t frames = 10;
  // Picture i is this flat colour (0x00RRGGBB).
  std::function<uint32_t(int)> colour = [](int i) { return 0x010101u * static_cast<uint32_t>(i); };
  // Mono 16-bit sound, spread over the frames' chunks; none when empty.
  int32_t audioRate = 44'100;
  // Sample i goes into the sound chunk of frame f when size*f/frames <= i < size*(f+1)/frames; for
  // example, 1000 samples over 10 frames put 100 in each chunk.
  std::vector<int16_t> audio;
  // Overrides of the header for damaged files (0: the true value).
  int32_t headerWidth = 0, headerHeight = 0;
};

namespace avi_detail {

// A chunk or list being written: its size is patched in when it closes.
class RiffWriter {
 public:
  // Exactly four characters of id are written, so id needs at least four; "AVI " keeps its
  // trailing space for this reason.
  void Fourcc(const char* id) { w_.Raw(std::string(id, 4)); }
  // Writes the id, a zero size to be patched later and the optional list type, and returns where
  // the size sits; Close needs that offset. The list type counts in the size because it follows
  // the size field.
  size_t Open(const char* id, const char* listType = nullptr) {
    Fourcc(id);
    const size_t at = w_.Data().size();
    w_.U32(0);
    if (listType) Fourcc(listType);
    return at;
  }
  // Size is everything written after the 4-byte size field, patched in little-endian. An odd size
  // gets one uncounted pad byte so the next chunk starts even. Chunks must close innermost first
  // so an outer size includes inner pads: Open with size at 16, then 5 data bytes, gives size 5
  // and one pad.
  void Close(size_t sizeAt) {
    const size_t size = w_.Data().size() - sizeAt - 4;
    for (int i = 0; i < 4; ++i)
      w_.Data()[sizeAt + i] = static_cast<uint8_t>(size >> (8 * i));
    if (size % 2) w_.U8(0);
  }
  ByteWriter& W() { return w_; }

 private:
  // Holds the whole file; Close patches sizes in place through Data().
  ByteWriter w_;
};

// Writes one 'strh' chunk: the stream runs at rate/scale units a second, and length counts those
// units. The final two 16-bit values carry w and h.
inline void StreamHeader(RiffWriter& r, const char* type, uint32_t scale, uint32_t rate,
                         uint32_t length, uint32_t sampleSize, int32_t w, int32_t h) {
  const size_t at = r.Open("strh");
  r.Fourcc(type);
  r.W().U32(0);  // handler
  r.W().U32(0);  // flags
  r.W().U32(0);  // priority, language
  r.W().U32(0);  // initial frames
  r.W().U32(scale);
  r.W().U32(rate);
  r.W().U32(0);  // start
  r.W().U32(length);
  r.W().U32(0);           // suggested buffer size
  r.W().U32(0xFFFFFFFF);  // quality
  r.W().U32(sampleSize);
  r.W().U16(0);
  r.W().U16(0);
  r.W().U16(static_cast<uint16_t>(w));
  r.W().U16(static_cast<uint16_t>(h));
  r.Close(at);
}

}  // namespace avi_detail

// Builds the file front to back. The 'hdrl' list holds 'avih', the picture stream and, with sound,
// the sound stream. The 'movi' list holds a '00db' picture chunk per frame, each followed by a
// '01wb' sound chunk. An 'idx1' index then lists every chunk, and closing 'RIFF' last lets its
// size count the whole file.
inline Bytes WriteAvi(const AviClip& clip) {
  using avi_detail::RiffWriter;
  // Zero takes the true size. Any other value lets a damaged-file test claim dimensions that
  // differ from the width x height pixels actually stored.
  const int32_t hw = clip.headerWidth ? clip.headerWidth : clip.width;
  const int32_t hh = clip.headerHeight ? clip.headerHeight : clip.height;
  // Each row is padded to a multiple of 4 bytes: width 5 gives 15 + 3 = 18 & ~3 = 16 bytes, and
  // width 64 stays at 192.
  const uint32_t rowBytes = (static_cast<uint32_t>(clip.width) * 3 + 3) & ~3u;
  const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(clip.height);
  const bool sound = !clip.audio.empty();
  RiffWriter r;
  const size_t riff = r.Open("RIFF", "AVI ");
  const size_t hdrl = r.Open("LIST", "hdrl");
  const size_t avih = r.Open("avih");
  // Microseconds per frame: fps 10 gives 100,000. fps must not be zero.
  r.W().U32(static_cast<uint32_t>(1'000'000 / clip.fps));
  r.W().U32(0);
  r.W().U32(0);
  r.W().U32(0x10);  // has an index
  r.W().U32(static_cast<uint32_t>(clip.frames));
  r.W().U32(0);
  // The stream count: two when there is sound.
  r.W().U32(sound ? 2 : 1);
  r.W().U32(imageBytes);
  r.W().U32(static_cast<uint32_t>(hw));
  r.W().U32(static_cast<uint32_t>(hh));
  for (int i = 0; i < 4; ++i)
    r.W().U32(0);
  r.Close(avih);
  const size_t vstrl = r.Open("LIST", "strl");
  avi_detail::StreamHeader(r, "vids", 1, static_cast<uint32_t>(clip.fps),
                           static_cast<uint32_t>(clip.frames), 0, hw, hh);
  const size_t vstrf = r.Open("strf");
  // A 40-byte bitmap header: size 40, width, height, 1 plane, 24 bits, compression 0, the image
  // size, then four zero words.
  r.W().U32(40);
  r.W().U32(static_cast<uint32_t>(hw));
  r.W().U32(static_cast<uint32_t>(hh));  // bottom-up rows
  r.W().U16(1);
  r.W().U16(24);
  r.W().U32(0);
  r.W().U32(imageBytes);
  for (int i = 0; i < 4; ++i)
    r.W().U32(0);
  r.Close(vstrf);
  r.Close(vstrl);
  if (sound) {
    const size_t astrl = r.Open("LIST", "strl");
    // Scale 2 over a rate of audioRate * 2 bytes gives audioRate samples a second, each 2 bytes,
    // with length in samples.
    avi_detail::StreamHeader(r, "auds", 2, static_cast<uint32_t>(clip.audioRate) * 2,
                             static_cast<uint32_t>(clip.audio.size()), 2, 0, 0);
    const size_t astrf = r.Open("strf");
    // PCM tag 1, one channel, the sample rate, bytes per second, 2-byte blocks, 16 bits and no
    // extra bytes.
    r.W().U16(1);
    r.W().U16(1);
    r.W().U32(static_cast<uint32_t>(clip.audioRate));
    r.W().U32(static_cast<uint32_t>(clip.audioRate) * 2);
    r.W().U16(2);
    r.W().U16(16);
    r.W().U16(0);
    r.Close(astrf);
    r.Close(astrl);
  }
  r.Close(hdrl);
  struct Entry {
    const char* id;
    uint32_t offset, size;
  };
  std::vector<Entry> index;
  const size_t movi = r.Open("LIST", "movi");
  const size_t moviStart = movi - 4;  // index offsets count from the 'movi' type
  for (int f = 0; f < clip.frames; ++f) {
    // Each pixel goes out blue, green, red: 0x00RRGGBB yields BB, then GG, then RR.
    const uint32_t c = clip.colour(f);
    const size_t at = r.Open("00db");
    // Each entry records where the chunk's id begins, measured from moviStart, along with the
    // unpadded data size.
    index.push_back({"00db", static_cast<uint32_t>(at - 4 - moviStart), imageBytes});
    for (int32_t y = 0; y < clip.height; ++y) {
      for (int32_t x = 0; x < clip.width; ++x) {
        r.W().U8(static_cast<uint8_t>(c));
        r.W().U8(static_cast<uint8_t>(c >> 8));
        r.W().U8(static_cast<uint8_t>(c >> 16));
      }
      // Zero bytes fill each row out to rowBytes.
      for (uint32_t p = static_cast<uint32_t>(clip.width) * 3; p < rowBytes; ++p)
        r.W().U8(0);
    }
    r.Close(at);
    if (sound) {
      // Integer division covers every sample exactly once, because the last frame's `to` equals
      // size. With 5 samples over 2 frames the slices are [0,2) and [2,5).
      const size_t from = clip.audio.size() * static_cast<size_t>(f) / clip.frames;
      const size_t to = clip.audio.size() * static_cast<size_t>(f + 1) / clip.frames;
      // Each frame gets a sound chunk and index entry even when its slice is empty, as with 5
      // samples over 10 frames.
      const size_t wb = r.Open("01wb");
      index.push_back({"01wb", static_cast<uint32_t>(wb - 4 - moviStart),
                       static_cast<uint32_t>((to - from) * 2)});
      for (size_t i = from; i < to; ++i)
        r.W().U16(static_cast<uint16_t>(clip.audio[i]));
      r.Close(wb);
    }
  }
  r.Close(movi);
  // The index lists chunks in the order they were written: picture, then sound, for each frame.
  const size_t idx1 = r.Open("idx1");
  for (const Entry& e : index) {
    r.Fourcc(e.id);
    r.W().U32(0x10);  // key frame
    r.W().U32(e.offset);
    r.W().U32(e.size);
  }
  r.Close(idx1);
  r.Close(riff);
  return r.W().Data();
}

// `avi` re-encoded by ffmpeg: `args` choose the codecs, `ext` the container.
inline Bytes FfmpegMovie(const Bytes& avi, const std::string& args, const std::string& ext) {
  const TempDir dir;
  dir.Write("in.avi", avi);
  const std::string out = (dir / ("out." + ext)).string();
  RunTool("ffmpeg", "-nostdin -loglevel error -i '" + (dir / "in.avi").string() + "' " + args +
                        " '" + out + "'");
  return ReadFileBytes(out);
}

}  // namespace kova::test
