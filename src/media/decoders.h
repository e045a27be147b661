// The decoders behind OpenPcmDecoder (private to the media library): a base that keeps the
// position rules in one place, and one maker per back end.
#pragma once

#include <memory>
#include <string>

#include "media/pcm.h"
#include "media/wav_file.h"

namespace kova::media_detail {

// Keeps the format, the decoded size and the position; SetPosition clamps to 0..Size and rounds
// down to the block alignment before handing the byte offset to Seek.
class DecoderBase : public PcmDecoder {
 public:
  const PcmFormat& Format() const override { return format_; }
  int64_t Position() const override { return position_; }
  void SetPosition(int64_t bytes) override;
  int64_t Size() const override { return size_; }
  int32_t LengthMs() const override { return PcmLengthMs(format_, size_); }

 protected:
  DecoderBase(const PcmFormat& format, int64_t size) : format_(format), size_(size) {}
  // Moves the source to `bytes` (whole frames, within 0..Size).
  virtual void Seek(int64_t bytes) = 0;
  void Advance(size_t bytes) { position_ += static_cast<int64_t>(bytes); }
  // The bytes a Read of `bytes` may give at most before the end.
  size_t Clip(size_t bytes) const;

 private:
  PcmFormat format_;
  int64_t size_;
  int64_t position_ = 0;
};

// Plain PCM and float WAV data, reduced to 16 bits above 16.
std::unique_ptr<PcmDecoder> OpenWavDecoder(std::shared_ptr<const Bytes> file, const WavInfo& info);
std::unique_ptr<PcmDecoder> OpenVorbisDecoder(std::shared_ptr<const Bytes> file,
                                              const std::string& name);
// How FFmpeg reads a file: the container it must be, and what the sound becomes.
enum class FfmpegSource {
  kWindowsMedia,  // ASF with a WMA codec, resampled to 44,100 Hz 16-bit stereo
  kWav,           // any codec in a RIFF WAVE, 16-bit at its own rate and channels
};
std::unique_ptr<PcmDecoder> OpenFfmpegDecoder(std::shared_ptr<const Bytes> file,
                                              FfmpegSource source, const std::string& name);

}  // namespace kova::media_detail
