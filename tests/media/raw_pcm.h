// An in-memory PCM stream for exact mixer vectors: the bytes are the decoded sound.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "media/pcm.h"

namespace kova::test {

class RawPcm : public PcmDecoder {
 public:
  // `failAt`: a read reaching this byte returns what lies before it and then nothing (a decode
  // error before the stream's size).
  RawPcm(PcmFormat format, std::vector<uint8_t> data, int64_t failAt = -1)
      : format_(format), data_(std::move(data)), failAt_(failAt) {}
  const PcmFormat& Format() const override { return format_; }
  size_t Read(uint8_t* dst, size_t bytes) override {
    int64_t end = static_cast<int64_t>(data_.size());
    if (failAt_ >= 0) end = std::min(end, failAt_);
    const size_t n = static_cast<size_t>(std::clamp<int64_t>(end - pos_, 0, static_cast<int64_t>(bytes)));
    if (n > 0) std::memcpy(dst, data_.data() + pos_, n);
    pos_ += static_cast<int64_t>(n);
    return n;
  }
  int64_t Position() const override { return pos_; }
  void SetPosition(int64_t bytes) override {
    const int64_t align = std::max<int64_t>(format_.blockAlign, 1);
    pos_ = std::clamp<int64_t>(bytes, 0, Size()) / align * align;
  }
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
  int32_t LengthMs() const override { return PcmLengthMs(format_, Size()); }

 private:
  PcmFormat format_;
  std::vector<uint8_t> data_;
  int64_t failAt_;
  int64_t pos_ = 0;
};

// 16-bit samples as little-endian bytes.
inline std::vector<uint8_t> Le16(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out(samples.size() * 2);
  std::memcpy(out.data(), samples.data(), out.size());
  return out;
}

// `frames` frames of `channels` channels, every sample `value`.
inline std::vector<uint8_t> Constant16(size_t frames, int channels, int16_t value) {
  return Le16(std::vector<int16_t>(frames * static_cast<size_t>(channels), value));
}

inline std::unique_ptr<RawPcm> MakeRaw(uint16_t channels, uint32_t rate, uint16_t bits,
                                       std::vector<uint8_t> data, int64_t failAt = -1) {
  return std::make_unique<RawPcm>(MakePcmFormat(channels, rate, bits), std::move(data), failAt);
}

}  // namespace kova::test
