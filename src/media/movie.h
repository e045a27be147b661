// Movies: a file demuxed and decoded by FFmpeg on a thread of its own (demux, decode, scale to
// the screen format, resample the soundtrack), a short queue of pictures the frame thread takes
// when their time has come, and a soundtrack ring the movie slot of the final mix plays from.
//
// Clock: a movie with sound follows its soundtrack (the samples the device took of it); one
// without follows the game clock since Play, paused time excluded. Headless both come from the
// game clock through the null device, and the frame thread waits for the decoder where a
// threaded device would drop, so pictures and captures repeat exactly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/stream.h"
#include "gfx/surface.h"
#include "media/pcm.h"

namespace kova {

// A movie's sound as the movie slot of the final mix plays it: 44,100 Hz 16-bit stereo.
class MovieSoundtrack {
 public:
  virtual ~MovieSoundtrack() = default;
  // Device thread, mix lock held: adds the next `frames` frames with the movie's volume and pan,
  // saturating (silence where the decoder is behind; nothing while the movie does not play).
  virtual void AddInto(int16_t* mix, size_t frames) = 0;
  // Clocked devices, frame thread, before the device takes `frames` frames: waits until the
  // decoder holds them (or the movie cannot give more).
  virtual void FillAhead(size_t frames) = 0;
};

struct MovieInfo {
  int32_t width = 0, height = 0;             // the picture as shown (after the pixel aspect)
  int32_t frameRateNum = 0, frameRateDen = 1;  // frames per second as a fraction; 0 unknown
  int32_t lengthMs = 0;
  bool audio = false;
  PcmFormat audioFormat{};  // the soundtrack as stored, when there is one
};

// What a movie needs of the player: the game clock and the movie slot of the final mix.
class MovieHost {
 public:
  virtual ~MovieHost() = default;
  // The game clock of the frame being run (ms).
  virtual int64_t GameClockMs() = 0;
  // Whether the device takes samples by the game clock (headless, no sound device).
  virtual bool Clocked() const = 0;
  // Plugs a soundtrack into the movie slot / unplugs it (the soundtrack stays until unplugged).
  virtual void AttachSoundtrack(MovieSoundtrack* track) = 0;
  virtual void DetachSoundtrack(MovieSoundtrack* track) = 0;
};

class TMovie {
 public:
  // Reads the header and the first picture; the movie waits at 0, paused. Throws MediaError
  // for a file that cannot be opened or decoded (no video stream, a size above 8192 x 8192,
  // ...). `source` is read only by the movie's own thread, under the movie's lock.
  static std::unique_ptr<TMovie> Open(std::unique_ptr<TNxBigStream> source, const std::string& name,
                                      MovieHost& host);
  // The header only (kova media info); throws MediaError as Open does.
  static MovieInfo Probe(std::unique_ptr<TNxBigStream> source, const std::string& name);
  // The picture shown at `ms` (the latest whose time is at or before it; the first picture when
  // none is), decoded on the calling thread. Throws MediaError as Open does.
  static TDIBSurface FrameAt(std::unique_ptr<TNxBigStream> source, const std::string& name,
                             int32_t ms);
  virtual ~TMovie() = default;

  virtual const MovieInfo& Info() const = 0;
  virtual void Play() = 0;
  virtual void Pause() = 0;
  virtual bool IsPlaying() const = 0;  // started, not paused, not at its end
  virtual bool IsPaused() const = 0;
  // True once per end (a repeating movie goes back to 0 without ending); SetPositionMs clears it.
  virtual bool IsEnd() = 0;
  virtual int32_t LengthMs() const = 0;
  virtual int32_t PositionMs() const = 0;
  // Seeks to the key frame at or before `ms` and decodes forward to it; past the end goes to the
  // end, negative to 0.
  virtual void SetPositionMs(int32_t ms) = 0;
  // Hundredths of a decibel (0 full, -10000 silent: gain 10^(v/2000), exactly 0 at -10000) and
  // pan -10000..10000.
  virtual void SetVolume(int32_t v) = 0;
  virtual int32_t Volume() const = 0;
  virtual void SetPan(int32_t p) = 0;
  virtual int32_t Pan() const = 0;
  virtual void SetAutoRepeat(bool on) = 0;
  virtual bool AutoRepeat() const = 0;

  // The frame thread's turn, once per frame: takes the latest picture whose time is at or
  // before the clock, notices the end. Never decodes or scales.
  virtual void Pump() = 0;
  // True once per new picture taken by Pump.
  virtual bool NeedPaint() = 0;
  // The current picture: 32 bits 0x00RRGGBB, Info().width x Info().height (black before the
  // first).
  virtual const TDIBSurface& Picture() const = 0;
  // What the decoder had to say since the last call (FFmpeg's warnings, the error that ended
  // the movie), one line each; the owner writes them to the trace.
  virtual std::vector<std::string> TakeLog() { return {}; }
};

}  // namespace kova
