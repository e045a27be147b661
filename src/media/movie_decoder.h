// One opening of a movie file through FFmpeg, used by one thread at a time: the demuxer over the
// movie's stream, the picture and sound decoders, the scaler to 32-bit 0x00RRGGBB at the size
// the movie is shown, and the resampler to 44,100 Hz 16-bit stereo.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/stream.h"
#include "gfx/surface.h"
#include "media/movie.h"

namespace kova::media_detail {

class MovieDecoder {
 public:
  static constexpr int32_t kMaxSide = 8192;
  static constexpr int32_t kSoundRate = 44'100;

  // Reads the header and opens the decoders; throws MediaError naming the file.
  MovieDecoder(std::unique_ptr<TNxBigStream> source, const std::string& name);
  ~MovieDecoder();
  MovieDecoder(const MovieDecoder&) = delete;
  MovieDecoder& operator=(const MovieDecoder&) = delete;

  const MovieInfo& Info() const;
  const std::string& Name() const;

  enum class Unit { kPicture, kSound, kEnd };
  // Decodes until a picture or a piece of sound is ready, or the file ends. Throws MediaError
  // for damage.
  Unit Next();
  // After kPicture: its time in ms from the start of the movie, and the picture itself scaled
  // into `out` (made Info().width x Info().height at 32 bits when it is not).
  int64_t PictureMs() const;
  void ScaleInto(TDIBSurface& out);
  // After kSound: interleaved stereo frames. The first sound after opening or a seek starts
  // exactly at the time it was asked for (silence before the soundtrack's first sample).
  std::span<const int16_t> Sound() const;
  // To the key frame at or before `ms` (decoding forward to it is the caller's); throws
  // MediaError when the file cannot seek.
  void Seek(int32_t ms);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace kova::media_detail
