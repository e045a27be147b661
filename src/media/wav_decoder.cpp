// WAV files of plain PCM or float: 8- and 16-bit data are handed out as they are, 24/32-bit and
// float reduced to 16 bits, rounded to nearest and clamped.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/decoders.h"

namespace kova::media_detail {

namespace {

int16_t Clamp16(int64_t v) {
  return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

// A signed sample of `bytes` bytes, little-endian, reduced to 16 bits (rounded half up).
int16_t ReduceInt(const uint8_t* p, int bytes) {
  uint32_t u = 0;
  for (int i = 0; i < bytes; ++i)
    u |= uint32_t{p[i]} << (8 * i);
  const int shift = 32 - 8 * bytes;
  const int64_t v = static_cast<int32_t>(u << shift) >> shift;  // sign-extended
  const int drop = 8 * bytes - 16;
  return Clamp16((v + (int64_t{1} << (drop - 1))) >> drop);
}

int16_t ReduceFloat(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, sizeof f);
  if (!std::isfinite(f)) return f > 0 ? INT16_MAX : (f < 0 ? INT16_MIN : 0);
  return Clamp16(std::llround(static_cast<double>(f) * 32768.0));
}

class WavDecoder : public DecoderBase {
 public:
  WavDecoder(std::shared_ptr<const Bytes> file, const WavInfo& info, const PcmFormat& out)
      : DecoderBase(out, static_cast<int64_t>(info.dataSize / info.blockAlign) * out.blockAlign),
        file_(std::move(file)),
        info_(info) {}

  size_t Read(uint8_t* dst, size_t bytes) override {
    const PcmFormat& out = Format();
    const size_t n = Clip(bytes) / out.blockAlign * out.blockAlign;
    const size_t frame = static_cast<size_t>(Position()) / out.blockAlign;
    const uint8_t* src = file_->data() + info_.dataOffset + frame * info_.blockAlign;
    if (out.bits == info_.bits) {
      std::memcpy(dst, src, n);
    } else {
      const size_t samples = n / 2;
      const int width = info_.bits / 8;
      for (size_t i = 0; i < samples; ++i) {
        const int16_t s = info_.codec == kWaveTagFloat ? ReduceFloat(src + i * width)
                                                       : ReduceInt(src + i * width, width);
        dst[2 * i] = static_cast<uint8_t>(s);
        dst[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
      }
    }
    Advance(n);
    return n;
  }

 protected:
  void Seek(int64_t) override {}  // the position alone says where the data is

 private:
  std::shared_ptr<const Bytes> file_;
  WavInfo info_;
};

}  // namespace

std::unique_ptr<PcmDecoder> OpenWavDecoder(std::shared_ptr<const Bytes> file, const WavInfo& info) {
  const uint16_t bits = info.bits <= 16 ? info.bits : 16;
  return std::make_unique<WavDecoder>(std::move(file), info,
                                      MakePcmFormat(info.channels, info.rate, bits));
}

}  // namespace kova::media_detail
