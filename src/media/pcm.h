// Decoded sound: the format of a PCM stream, decoders that turn WAV, Ogg Vorbis and Windows Media
// (and whatever else FFmpeg reads) into PCM, and the one converter that brings any PCM to the
// output format, 44,100 Hz 16-bit stereo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

// The extension of a title file name with its dot, in lower-case ASCII ("" without one; a dot
// in a folder name is no extension).
std::string LowerExtension(const std::string& name);
// The kind for a file name by its extension, ignoring case: ".wav", ".ogg", and ".wma", ".asf",
// ".wmv" for Windows Media; nothing for any other name.
std::optional<MediaKind> MediaKindOf(const std::string& name);
// "wav", "ogg" or "wma", as tools print the kind.
const char* MediaKindName(MediaKind kind);

// Sound files are held whole in memory; a larger one is refused with MediaError.
inline constexpr size_t kMaxSoundFileBytes = size_t{512} << 20;

// The length in ms of `bytes` of PCM in `format`: round(bytes / blockAlign / rate x 1000); 0
// for a format without frames.
int32_t PcmLengthMs(const PcmFormat& format, int64_t bytes);
// The byte position of `ms` in `format`, rounded down to whole frames (never an odd offset).
int64_t PcmBytesAtMs(const PcmFormat& format, int64_t ms);
// A PCM format of whole samples: block alignment and average bytes derived from the rest.
PcmFormat MakePcmFormat(uint16_t channels, uint32_t rate, uint16_t bits);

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
//
// Only 8- and 16-bit sources: the decoders already reduce 24/32-bit and float to 16 bits.
// 44,100 and 22,050 Hz hold each source frame for 1 or 2 output frames. Any other rate r:
// output frame k lies at source position p = k x r / 44,100 (exact, in units of 1/44,100 of a
// frame) and is s[floor p] + (s[floor p + 1] - s[floor p]) x frac(p), rounded to nearest; the
// last source frame is carried into the next call, so the very last frame of a stream (which
// has no successor) is not played.
class SampleConverter {
 public:
  // Throws MediaError for bits other than 8 or 16, no channels or no rate.
  explicit SampleConverter(const PcmFormat& source);
  // Source bytes needed for `frames` output frames from the current phase (whole source frames).
  // Converting exactly these gives `frames` frames (any extra is kept for the next call).
  size_t SourceBytesFor(size_t frames) const;
  // Converts `src` (whole source frames; a partial frame at the end is ignored) into output
  // frames; returns the frames written (at most out.size() / 2). All of `src` is consumed;
  // frames that do not fit into `out` are kept and come first in the next call.
  size_t Convert(std::span<const uint8_t> src, std::span<int16_t> out);
  // Forgets the phase and any kept frames (after a seek).
  void Reset();

 private:
  // Left and right of source frame `i` of `src`.
  void FrameAt(std::span<const uint8_t> src, size_t i, int16_t& left, int16_t& right) const;
  // Writes a frame into `out` at `written`, or keeps it when `out` is full.
  void Emit(std::span<int16_t> out, size_t& written, int16_t left, int16_t right);
  void ConvertHeld(std::span<const uint8_t> src, std::span<int16_t> out, size_t& written);
  void ConvertLinear(std::span<const uint8_t> src, std::span<int16_t> out, size_t& written);

  PcmFormat source_;
  bool held_ = false;  // 44,100 or 22,050 Hz: frames repeated, never interpolated
  // Position of the next output frame, in 1/44,100 of a source frame, from the first frame of
  // the next call (or from the carried frame, for linear resampling).
  uint64_t phase_ = 0;
  bool hasCarry_ = false;
  int16_t carryLeft_ = 0, carryRight_ = 0;
  std::vector<int16_t> kept_;  // frames converted but not yet handed out
  size_t keptAt_ = 0;
};

}  // namespace kova
