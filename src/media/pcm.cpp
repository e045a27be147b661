/*
 * Maps file names to sound kinds, does PCM length and offset arithmetic, opens the matching
 * decoder for a file held in memory, and converts 8- or 16-bit PCM to 44,100 Hz 16-bit stereo.
 * SampleConverter::Convert first hands out frames kept from an earlier call, then runs either the
 * held path, which repeats source frames, or the linear path, which interpolates between
 * neighbours. Both keep phase_ across calls, rebased to count from the next call's first frame,
 * and the linear path also carries its last source frame forward, so a stream converted in pieces
 * matches one converted in one go.
 */
#include "media/pcm.h"

#include <algorithm>
#include <cctype>

#include "common/cp932.h"
#include "media/decoders.h"
#include "media/wav_file.h"

namespace kova {

// what() is the fixed title message converted to CP932, or the UTF-8 text when conversion gives
// nothing; the caller's detail is stored apart for logs.
MediaError::MediaError(std::string detail)
    : Error(cp932::FromUtf8(kBadSoundData).value_or(kBadSoundData)), detail_(std::move(detail)) {}

std::string LowerExtension(const std::string& name) {
  const size_t dot = cp932::FindLastChar(name, '.');
  const size_t slash = cp932::FindLastChar(name, '\\');
  // A dot before the last backslash belongs to a folder, so "bgm\a.b\tune" gives "" while
  // "se\Hit.WAV" gives ".wav"; only ASCII A to Z is lowered, other bytes are copied unchanged.
  if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) return {};
  std::string ext = name.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

std::optional<MediaKind> MediaKindOf(const std::string& name) {
  const std::string ext = LowerExtension(name);
  if (ext == ".wav") return MediaKind::kWav;
  if (ext == ".ogg") return MediaKind::kOgg;
  if (ext == ".wma" || ext == ".asf" || ext == ".wmv") return MediaKind::kWindowsMedia;
  return std::nullopt;
}

const char* MediaKindName(MediaKind kind) {
  switch (kind) {
    case MediaKind::kWav:
      return "wav";
    case MediaKind::kOgg:
      return "ogg";
    case MediaKind::kWindowsMedia:
      return "wma";
  }
  return "?";
}

int32_t PcmLengthMs(const PcmFormat& format, int64_t bytes) {
  if (format.blockAlign == 0 || format.rate == 0 || bytes <= 0) return 0;
  const int64_t frames = bytes / format.blockAlign;
  // Adding half the rate rounds to nearest: at 44,100 Hz, 22 frames give (22,000 + 22,050) /
  // 44,100 = 0 ms and 23 frames give 1 ms.
  const int64_t ms = (frames * 1000 + format.rate / 2) / format.rate;
  return static_cast<int32_t>(std::min<int64_t>(ms, INT32_MAX));
}

// Truncates: 10 ms at 22,050 Hz is 220 frames, not 220.5, so 880 bytes for 4-byte frames; a zero
// rate gives 0.
int64_t PcmBytesAtMs(const PcmFormat& format, int64_t ms) {
  if (ms <= 0 || format.blockAlign == 0) return 0;
  // Frames, not bytes, so the offset is always a whole frame.
  const int64_t frames = ms * format.rate / 1000;
  return frames * format.blockAlign;
}

PcmFormat MakePcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
  PcmFormat f;
  f.channels = channels;
  f.rate = rate;
  f.bits = bits;
  f.blockAlign = static_cast<uint16_t>(channels * (bits / 8));
  f.avgBytes = rate * f.blockAlign;
  return f;
}

namespace media_detail {

void DecoderBase::SetPosition(int64_t bytes) {
  // Clamping comes before alignment, and a block alignment of 0 counts as 1; with 4-byte frames a
  // request for 10 becomes 8. Seek runs before position_ changes, so a Seek that throws leaves the
  // old position.
  int64_t target = std::clamp<int64_t>(bytes, 0, size_);
  const int64_t align = std::max<int64_t>(format_.blockAlign, 1);
  target -= target % align;
  Seek(target);
  position_ = target;
}

size_t DecoderBase::Clip(size_t bytes) const {
  // A position past the end leaves 0 bytes, so a read there returns nothing.
  const int64_t left = std::max<int64_t>(size_ - position_, 0);
  return static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(bytes), left));
}

}  // namespace media_detail

std::unique_ptr<PcmDecoder> OpenPcmDecoder(std::shared_ptr<const Bytes> file, MediaKind kind,
                                           const std::string& name) {
  using namespace media_detail;
  if (!file || file->empty()) throw MediaError(name + ": the file is empty");
  // Hardened: sound files above 512 MiB are refused (they are held whole in memory).
  if (file->size() > kMaxSoundFileBytes)
    throw MediaError(name + ": " + std::to_string(file->size()) +
                     " bytes, more than a sound file may have here");
  try {
    switch (kind) {
      case MediaKind::kWav: {
        const WavInfo info = ReadWavInfo(*file, name);
        // Only a WAV that ReadWavInfo reports as plain goes to the WAV reader; any other WAV
        // content is passed to FFmpeg.
        if (info.Plain()) return OpenWavDecoder(std::move(file), info);
        return OpenFfmpegDecoder(std::move(file), FfmpegSource::kWav, name);
      }
      case MediaKind::kOgg:
        return OpenVorbisDecoder(std::move(file), name);
      case MediaKind::kWindowsMedia:
        return OpenFfmpegDecoder(std::move(file), FfmpegSource::kWindowsMedia, name);
    }
  } catch (const FormatError& e) {
    // Parser failures become MediaError so callers catch one type; the parser's text becomes the
    // detail while what() stays the title message.
    throw MediaError(e.what());
  }
  // Reached only when kind holds none of the three enumerators, since every case returns or
  // throws.
  throw MediaError(name + ": unknown kind of sound");
}

// --- SampleConverter

namespace {
// One source frame spans kOut steps of phase_.
constexpr uint64_t kOut = kOutputRate;

int16_t Sample8(uint8_t b) {
  // Unsigned 8-bit samples centre on 128: 0 becomes -32,768, 128 becomes 0, 255 becomes 32,512.
  return static_cast<int16_t>((b - 128) * 256);
}

// floor(a / b) for b > 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  // Division truncates toward zero, so a negative quotient with a remainder is one too high: -7 /
  // 2 gives -3 and is lowered to -4.
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

int16_t Lerp(int16_t a, int16_t b, uint64_t frac) {
  // Weights a by the distance still to go and b by frac, both out of kOut, then adds half of kOut
  // and floors, so halves round up for either sign: a = 0, b = 1, frac = 22,050 gives (22,050 +
  // 22,050) / 44,100 = 1.
  const int64_t num =
      int64_t{a} * static_cast<int64_t>(kOut - frac) + int64_t{b} * static_cast<int64_t>(frac);
  return static_cast<int16_t>(
      FloorDiv(num + static_cast<int64_t>(kOut / 2), static_cast<int64_t>(kOut)));
}
}  // namespace

SampleConverter::SampleConverter(const PcmFormat& source) : source_(source) {
  if ((source.bits != 8 && source.bits != 16) || source.channels == 0 || source.rate == 0)
    throw MediaError("the converter takes 8- or 16-bit sound with channels and a rate, not " +
                     std::to_string(source.channels) + " channels, " + std::to_string(source.rate) +
                     " Hz, " + std::to_string(source.bits) + " bits");
  // The frame size follows from channels and bits whatever the header said.
  source_.blockAlign = static_cast<uint16_t>(source.channels * (source.bits / 8));
  // At 22,050 Hz phase_ grows by half a source frame per output frame, so each source frame is
  // emitted twice; at 44,100 Hz once.
  held_ = source.rate == kOutputRate || source.rate * 2 == kOutputRate;
}

void SampleConverter::Reset() {
  phase_ = 0;
  hasCarry_ = false;
  kept_.clear();
  keptAt_ = 0;
}

void SampleConverter::FrameAt(std::span<const uint8_t> src, size_t i, int16_t& left,
                              int16_t& right) const {
  // 16-bit samples are little-endian; a mono source feeds both sides, and channels after the
  // second are skipped.
  const uint8_t* p = src.data() + i * source_.blockAlign;
  const bool wide = source_.bits == 16;
  auto sample = [&](int channel) {
    if (!wide) return Sample8(p[channel]);
    return static_cast<int16_t>(p[2 * channel] | (p[2 * channel + 1] << 8));
  };
  left = sample(0);
  right = source_.channels >= 2 ? sample(1) : left;
}

size_t SampleConverter::SourceBytesFor(size_t frames) const {
  const size_t kept = (kept_.size() - keptAt_) / 2;
  if (frames <= kept) return 0;
  // Held at 22,050 Hz, phase 0, nothing kept, 4 frames: last = 3 x 22,050 = 66,150, source frame
  // 1, so 2 frames. Linear at 32,000 Hz, no carry, 2 frames: last = 32,000 is frame 0, plus its
  // successor, so 2 frames.
  const uint64_t last = phase_ + (frames - kept - 1) * uint64_t{source_.rate};
  uint64_t needed = last / kOut + 1;  // held: the frame the last output takes
  if (!held_) {
    needed += 1;                 // its successor too
    if (hasCarry_) needed -= 1;  // the carried frame is not read again
  }
  return needed * source_.blockAlign;
}

void SampleConverter::Emit(std::span<int16_t> out, size_t& written, int16_t left, int16_t right) {
  // out holds left-right pairs; once no pair fits, frames go to kept_, and an odd last element of
  // out stays unused.
  if (2 * written + 1 < out.size()) {
    out[2 * written] = left;
    out[2 * written + 1] = right;
    ++written;
  } else {
    kept_.push_back(left);
    kept_.push_back(right);
  }
}

size_t SampleConverter::Convert(std::span<const uint8_t> src, std::span<int16_t> out) {
  size_t written = 0;
  // Kept frames go out before any new one; when out is smaller than kept_, new frames append
  // behind those still kept, so order holds.
  const size_t fromKept = std::min((kept_.size() - keptAt_) / 2, out.size() / 2);
  std::copy_n(kept_.begin() + static_cast<std::ptrdiff_t>(keptAt_), 2 * fromKept, out.begin());
  keptAt_ += 2 * fromKept;
  written = fromKept;
  if (keptAt_ == kept_.size()) {
    kept_.clear();
    keptAt_ = 0;
  }
  if (held_)
    ConvertHeld(src, out, written);
  else
    ConvertLinear(src, out, written);
  return written;
}

void SampleConverter::ConvertHeld(std::span<const uint8_t> src, std::span<int16_t> out,
                                  size_t& written) {
  const uint64_t frames = src.size() / source_.blockAlign;
  // At 22,050 Hz, 3 source frames give indices 0, 0, 1, 1, 2, 2 and leave phase_ at 132,300, which
  // the subtraction below rebases to 0; an empty src leaves phase_ unchanged.
  for (; phase_ / kOut < frames; phase_ += source_.rate) {
    int16_t l, r;
    FrameAt(src, phase_ / kOut, l, r);
    Emit(out, written, l, r);
  }
  phase_ -= frames * kOut;
}

void SampleConverter::ConvertLinear(std::span<const uint8_t> src, std::span<int16_t> out,
                                    size_t& written) {
  const uint64_t frames = src.size() / source_.blockAlign;
  // Returning keeps carry and phase for the next call; without it an empty first call would ask
  // for frame count - 1 with count 0.
  if (frames == 0) return;
  // Frame j of the sequence: the carried frame first, then those of `src`.
  const uint64_t offset = hasCarry_ ? 1 : 0;
  const uint64_t count = frames + offset;
  auto frame = [&](uint64_t j, int16_t& l, int16_t& r) {
    if (j < offset) {
      l = carryLeft_;
      r = carryRight_;
    } else {
      FrameAt(src, j - offset, l, r);
    }
  };
  // Each output needs frame j and j + 1, so the loop stops when the successor lies beyond this
  // call's sequence.
  for (; phase_ / kOut + 1 < count; phase_ += source_.rate) {
    const uint64_t j = phase_ / kOut;
    const uint64_t frac = phase_ % kOut;
    int16_t l0, r0, l1, r1;
    frame(j, l0, r0);
    frame(j + 1, l1, r1);
    Emit(out, written, Lerp(l0, l1, frac), Lerp(r0, r1, frac));
  }
  int16_t l, r;
  frame(count - 1, l, r);
  carryLeft_ = l;
  carryRight_ = r;
  hasCarry_ = true;
  // At 32,000 Hz, a first call of 2 frames outputs at phases 0 and 32,000 and stops at 64,000;
  // frame 1 is carried and phase_ becomes 19,900, counted from the carried frame, index 0 of the
  // next call.
  phase_ -= (count - 1) * kOut;
}

}  // namespace kova
