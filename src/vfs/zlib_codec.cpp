/*
 * Wraps zlib for whole-buffer inflate, streamed size measurement, level-1 deflate and CRC-32.
 * Inflate decompresses into a growing result limited by a cap. InflatedSize feeds a stream through
 * a small inflate object that only counts the output bytes. Both treat input that stops before the
 * zlib stream end as truncated and output beyond the cap as an error. Crc32 over a stream rewinds
 * it and chains the span version piece by piece.
 */
#include "vfs/zlib_codec.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "common/stream.h"

namespace kova {

namespace {

class InflateState {
 public:
  explicit InflateState(const std::string& name) : name_(name) {
    if (inflateInit(&z_) != Z_OK) throw Error(name_ + ": cannot start decompression");
  }
  ~InflateState() { inflateEnd(&z_); }

  // Feeds `in`; hands each produced piece to `out`. Returns true at the stream end.
  template <typename Out>
  bool Feed(std::span<const uint8_t> in, uint8_t* buf, size_t bufSize, Out&& out) {
    // zlib's next_in is not const, although inflate only reads the input.
    z_.next_in = const_cast<Bytef*>(in.data());
    z_.avail_in = static_cast<uInt>(in.size());
    for (;;) {
      z_.next_out = buf;
      z_.avail_out = static_cast<uInt>(bufSize);
      int r = inflate(&z_, Z_NO_FLUSH);
      size_t produced = bufSize - z_.avail_out;
      if (produced) out(buf, produced);
      if (r == Z_STREAM_END) return true;
      // A buffer error with all input used means the stream continues in the next chunk, not that
      // it is damaged.
      if (r == Z_BUF_ERROR && z_.avail_in == 0) return false;  // wants more input
      if (r != Z_OK) throw Error(name_ + ": compressed data is damaged");
      // A completely filled output buffer may mean more output is pending, so the loop runs
      // inflate again.
      if (z_.avail_in == 0 && z_.avail_out != 0) return false;
    }
  }

 private:
  z_stream z_{};
  // Only a reference is held, so the name string must outlive this object; in InflatedSize that is
  // the caller's argument.
  const std::string& name_;
};

}  // namespace

Bytes Inflate(std::span<const uint8_t> in, const std::string& name, uint64_t cap) {
  // Inflates straight into the result, doubling it as needed: no bounce buffer.
  Bytes out(static_cast<size_t>(std::min<uint64_t>(cap, in.size() * 4 + 256)));
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw Error(name + ": cannot start decompression");
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  size_t done = 0;
  int r = Z_OK;
  for (;;) {
    if (done == out.size()) {
      if (out.size() >= cap) {
        inflateEnd(&z);
        throw Error(name + ": compressed data expands too far");
      }
      // Doubling stops at `cap`. Once the buffer is full at the cap, the next pass throws.
      out.resize(static_cast<size_t>(std::min<uint64_t>(cap, out.size() * 2)));
    }
    z.next_out = out.data() + done;
    // avail_out is a 32-bit uInt, so each inflate call gets at most 1 GiB of room.
    z.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - done, 1u << 30));
    const uInt before = z.avail_out;
    r = inflate(&z, Z_NO_FLUSH);
    done += before - z.avail_out;
    if (r == Z_STREAM_END) break;
    if (r == Z_BUF_ERROR && z.avail_in == 0) break;  // input ended early
    if (r != Z_OK) break;
  }
  inflateEnd(&z);
  // Hardened: the stream must reach its end and a short one is an error, because truncated data
  // would otherwise pass as a shorter file.
  if (r == Z_STREAM_END) {
    out.resize(done);
    return out;
  }
  if (r == Z_BUF_ERROR || r == Z_OK) throw Error(name + ": compressed data is truncated");
  throw Error(name + ": compressed data is damaged");
}

uint64_t InflatedSize(TNxBigStream& in, int64_t count, const std::string& name) {
  // A negative count counts as 0, which gives a cap of 4096 and reads nothing, so the call ends as
  // truncated.
  const uint64_t cap = InflateCap(static_cast<uint64_t>(std::max<int64_t>(count, 0)));
  std::vector<uint8_t> inBuf(256 * 1024), outBuf(256 * 1024);
  InflateState z(name);
  uint64_t total = 0;
  bool end = false;
  while (count > 0 && !end) {
    // Never reads past `count`. If the source ends first, the loop stops and the stream end
    // decides the result.
    size_t n = in.Read(inBuf.data(), static_cast<size_t>(std::min<int64_t>(count, inBuf.size())));
    if (n == 0) break;
    count -= static_cast<int64_t>(n);
    end = z.Feed({inBuf.data(), n}, outBuf.data(), outBuf.size(), [&](const uint8_t*, size_t k) {
      total += k;
      if (total > cap) throw Error(name + ": compressed data expands too far");
    });
  }
  if (!end) throw Error(name + ": compressed data is truncated");
  return total;
}

Bytes Deflate(std::span<const uint8_t> in) {
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  Bytes out(size);
  // Level 1 is the fastest setting. compressBound guarantees room, and `size` comes back as the
  // real length.
  if (compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), 1) != Z_OK)
    throw Error("compression failed");
  out.resize(size);
  return out;
}

uint32_t Crc32(std::span<const uint8_t> data, uint32_t crc) {
  // zlib takes 32-bit lengths; feed large spans in pieces.
  while (!data.empty()) {
    size_t n = std::min<size_t>(data.size(), 1u << 30);
    crc = static_cast<uint32_t>(crc32(crc, data.data(), static_cast<uInt>(n)));
    data = data.subspan(n);
  }
  return crc;
}

uint32_t Crc32(TNxBigStream& s) {
  s.SetPosition(0);
  std::vector<uint8_t> buf(1u << 20);
  // Starting from 0 and passing each piece's result into the next gives the same value as one CRC
  // over the whole data.
  uint32_t crc = 0;
  for (;;) {
    size_t n = s.Read(buf.data(), buf.size());
    if (n == 0) break;
    crc = Crc32({buf.data(), n}, crc);
  }
  return crc;
}

}  // namespace kova
