// Decoded sound: the format of a PCM stream, decoders that turn WAV, Ogg Vorbis and Windows Media
// (and whatever else FFmpeg reads) into PCM, and the one converter that brings any PCM to the
// output format, 44,100 Hz 16-bit stereo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/bytes.h"
#include "common/error.h"

namespace kova {

// The output format of every mixer and device.
inline constexpr uint32_t kOutputRate = 44'100;
inline constexpr int kOutputChannels = 2;
inline constexpr int kOutputFrameBytes = 4;  // two 16-bit samples

// The message every damaged or unreadable sound raises (items fail with it at creation).
inline constexpr const char* kBadSoundData = "サウンドデータが不正です";  // UTF-8 in the source

// A wave format header as a decoder reports it: tag 1 (PCM) always, since decoders give PCM.
struct PcmFormat {
  uint16_t tag = 1;
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint32_t avgBytes = 0;
  uint16_t blockAlign = 0;
  uint16_t bits = 0;
  uint16_t extra = 0;
  bool operator==(const PcmFormat&) const = default;
};

// A sound file that cannot be decoded. what() is the message titles see (CP932), detail() says
// what and where for logs and tools.
class MediaError : public Error {
 public:
  explicit MediaError(std::string detail);
  const std::string& detail() const { return detail_; }

 private:
  std::string detail_;
};

// What a file is decoded as, by its lower-cased extension.
enum class MediaKind { kWav, kOgg, kWindowsMedia };

// A read-only stream of decoded PCM: positions and sizes in bytes of that PCM. Used from one
// thread at a time (the decoder worker or the frame thread).
class PcmDecoder {
 public:
  virtual ~PcmDecoder() = default;
  virtual const PcmFormat& Format() const = 0;
  // Up to `bytes` bytes at the position, moving it on; fewer only at the end (or after a decode
  // error, which ends the stream).
  virtual size_t Read(uint8_t* dst, size_t bytes) = 0;
  virtual int64_t Position() const = 0;
  // Clamped to 0 .. Size(); rounded down to the block alignment.
  virtual void SetPosition(int64_t bytes) = 0;
  // The whole decoded size.
  virtual int64_t Size() const = 0;
  // The length in ms, rounded.
  virtual int32_t LengthMs() const = 0;
};

// Opens the whole file held in memory. Throws MediaError for anything damaged, empty, protected
// or out of the accepted ranges (1..8 channels, 1,000..384,000 Hz).
std::unique_ptr<PcmDecoder> OpenPcmDecoder(std::shared_ptr<const Bytes> file, MediaKind kind,
                                           const std::string& name);

// Turns source PCM into output frames: the eight formats of the wave-out mixer exactly as it
// converts them (22,050 Hz by repetition, 8-bit as (b - 128) x 256), any other rate resampled
// linearly, more than two channels reduced to the first two. Keeps the resampling phase between
// calls, so a stream converts in pieces exactly as in one go.
class SampleConverter {
 public:
  explicit SampleConverter(const PcmFormat& source);
  // Source bytes needed for `frames` output frames from the current phase (whole source frames).
  size_t SourceBytesFor(size_t frames) const;
  // Converts `src` (whole source frames) into output frames; returns the frames written (at
  // most out.size() / 2).
  size_t Convert(std::span<const uint8_t> src, std::span<int16_t> out);
  // Forgets the phase (after a seek).
  void Reset();
};

}  // namespace kova
