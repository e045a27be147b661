// Ogg Vorbis through libvorbisfile, reading the file held in memory through callbacks; 16-bit
// little-endian signed output.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

#include "media/decoders.h"

namespace kova::media_detail {

namespace {

constexpr size_t kMaxVorbisHeaderBytes = size_t{1} << 20;
constexpr int kVorbisHeaderPackets = 3;  // identification, comments, codebooks
constexpr size_t kOggPageFixedBytes = 27;
constexpr size_t kOggSegmentCountAt = 26;
constexpr uint8_t kLacingContinues = 255;
constexpr int kSampleBytes = 2;
constexpr int kReadChunk = 1 << 16;

// Hardened: Vorbis headers above 1 MiB are refused before libvorbis allocates for them. The
// header packets are the first three packets of the file's first pages; a file that ends
// before them is left for libvorbisfile to refuse.
void CheckHeaderSize(std::span<const uint8_t> file, const std::string& name) {
  ByteReader r(file, name);
  size_t bytes = 0;
  int packets = 0;
  while (packets < kVorbisHeaderPackets && r.Left() >= kOggPageFixedBytes) {
    const size_t page = r.Pos();
    if (!r.Match("OggS")) return;  // not for this check to judge
    r.Seek(page + kOggSegmentCountAt);
    const uint8_t segments = r.U8();
    if (r.Left() < segments) return;
    const std::span<const uint8_t> lacing = r.Span(segments);
    size_t body = 0;
    for (uint8_t l : lacing) {
      bytes += l;
      body += l;
      if (l < kLacingContinues) ++packets;
      if (packets == kVorbisHeaderPackets) break;
    }
    if (bytes > kMaxVorbisHeaderBytes)
      throw MediaError(name + ": Vorbis headers of more than " +
                       std::to_string(kMaxVorbisHeaderBytes) + " bytes (offset " +
                       std::to_string(page) + ")");
    if (packets == kVorbisHeaderPackets || r.Left() < body) return;
    r.Skip(body);
  }
}

// A read cursor over the file for libvorbisfile's callbacks.
struct Cursor {
  std::shared_ptr<const Bytes> file;
  size_t pos = 0;

  static size_t Read(void* ptr, size_t size, size_t count, void* self) {
    auto* c = static_cast<Cursor*>(self);
    if (size == 0) return 0;
    const size_t n = std::min(count, (c->file->size() - c->pos) / size);
    std::memcpy(ptr, c->file->data() + c->pos, n * size);
    c->pos += n * size;
    return n;
  }
  static int Seek(void* self, ogg_int64_t offset, int whence) {
    auto* c = static_cast<Cursor*>(self);
    const auto size = static_cast<ogg_int64_t>(c->file->size());
    ogg_int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<ogg_int64_t>(c->pos);
    if (whence == SEEK_END) base = size;
    if (offset < -base || offset > size - base) return -1;
    c->pos = static_cast<size_t>(base + offset);
    return 0;
  }
  static long Tell(void* self) { return static_cast<long>(static_cast<Cursor*>(self)->pos); }
};

PcmFormat CheckedFormat(OggVorbis_File& vf, const std::string& name) {
  const vorbis_info* first = ov_info(&vf, 0);
  if (!first) throw MediaError(name + ": no Vorbis stream");
  // Hardened: chained streams whose links change channels or rate are refused (one format per
  // decoder).
  for (long link = 1; link < ov_streams(&vf); ++link) {
    const vorbis_info* vi = ov_info(&vf, static_cast<int>(link));
    if (!vi || vi->channels != first->channels || vi->rate != first->rate)
      throw MediaError(name + ": chained Vorbis stream " + std::to_string(link) +
                       " changes the format");
  }
  if (first->channels < 1 || first->channels > 8)
    throw MediaError(name + ": " + std::to_string(first->channels) + " channels");
  if (first->rate < 1000 || first->rate > 384000)
    throw MediaError(name + ": " + std::to_string(first->rate) + " Hz");
  return MakePcmFormat(static_cast<uint16_t>(first->channels), static_cast<uint32_t>(first->rate),
                       8 * kSampleBytes);
}

class VorbisDecoder : public DecoderBase {
 public:
  // Takes over an opened file.
  VorbisDecoder(std::unique_ptr<Cursor> cursor, std::unique_ptr<OggVorbis_File> vf,
                const PcmFormat& format, int64_t size)
      : DecoderBase(format, size), cursor_(std::move(cursor)), vf_(std::move(vf)) {}
  ~VorbisDecoder() override { ov_clear(vf_.get()); }

  size_t Read(uint8_t* dst, size_t bytes) override {
    // Whole frames only: libvorbisfile gives nothing for less than one.
    const size_t want = Clip(bytes) / Format().blockAlign * Format().blockAlign;
    size_t got = 0;
    while (got < want && !failed_) {
      const int ask = static_cast<int>(std::min<size_t>(want - got, kReadChunk));
      int link = 0;
      const long n =
          ov_read(vf_.get(), reinterpret_cast<char*>(dst + got), ask, 0, kSampleBytes, 1, &link);
      if (n == OV_HOLE) continue;  // a gap in the data: go on after it
      if (n <= 0) {
        // Hardened: damage (or the end before the size the last page promised) ends the stream
        // for good; Read returns short, then 0.
        failed_ = true;
        break;
      }
      got += static_cast<size_t>(n);
    }
    Advance(got);
    return got;
  }

 protected:
  void Seek(int64_t bytes) override {
    failed_ = ov_pcm_seek(vf_.get(), bytes / Format().blockAlign) != 0;
  }

 private:
  std::unique_ptr<Cursor> cursor_;
  std::unique_ptr<OggVorbis_File> vf_;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<PcmDecoder> OpenVorbisDecoder(std::shared_ptr<const Bytes> file,
                                              const std::string& name) {
  CheckHeaderSize(*file, name);
  auto cursor = std::make_unique<Cursor>();
  cursor->file = std::move(file);
  auto vf = std::make_unique<OggVorbis_File>();
  const ov_callbacks callbacks{&Cursor::Read, &Cursor::Seek, nullptr, &Cursor::Tell};
  const int rc = ov_open_callbacks(cursor.get(), vf.get(), nullptr, 0, callbacks);
  if (rc != 0)
    throw MediaError(name + ": not an Ogg Vorbis file (libvorbisfile " + std::to_string(rc) + ")");
  try {
    const PcmFormat format = CheckedFormat(*vf, name);
    const ogg_int64_t frames = ov_pcm_total(vf.get(), -1);
    if (frames < 0 || frames > INT64_MAX / format.blockAlign)
      throw MediaError(name + ": the length of the Vorbis stream is unknown");
    const int64_t size = static_cast<int64_t>(frames) * format.blockAlign;
    return std::make_unique<VorbisDecoder>(std::move(cursor), std::move(vf), format, size);
  } catch (...) {
    ov_clear(vf.get());
    throw;
  }
}

}  // namespace kova::media_detail
