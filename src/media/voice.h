// The players behind media items. Library voices decode a file ahead on a worker (or on the
// frame thread in headless runs) and are mixed by the final mix stage from what is decoded; the
// wave-output mixer plays decoded streams in blocks of DelayTime ms. Items of the media managers
// hold one of these and keep their own ended latch on top.
#pragma once

#include <cstdint>
#include <memory>

#include "media/pcm.h"

namespace kova {

// One playing file of the library path (Windows Media and Ogg items, CD tracks from files).
// Every call comes from the frame thread; none blocks on the decoder for longer than a short
// lock, and none decodes.
class LibraryVoice {
 public:
  virtual ~LibraryVoice() = default;
  virtual void Play() = 0;
  virtual void Pause() = 0;
  // Started, not paused and not at its end.
  virtual bool IsPlaying() const = 0;
  virtual bool IsPaused() const = 0;
  // The end was reached without auto-repeat (stays true until the position is set or Play
  // starts it again from the start).
  virtual bool AtEnd() const = 0;
  virtual int32_t LengthMs() const = 0;
  // What the listener hears now, in ms from the start.
  virtual int32_t PositionMs() const = 0;
  // Negative positions are 0; beyond the end is the end.
  virtual void SetPositionMs(int32_t ms) = 0;
  // Hundredths of a decibel: gain 10^(v/2000), exactly 1 at 0 and exactly 0 at -10000 and below.
  virtual void SetVolume(int32_t centibels) = 0;
  virtual int32_t Volume() const = 0;
  // -10000 (left) .. 10000 (right): the opposite channel is attenuated by |pan|/100 dB.
  virtual void SetPan(int32_t pan) = 0;
  virtual int32_t Pan() const = 0;
  // Without a gap: the sample after the last is the first.
  virtual void SetAutoRepeat(bool on) = 0;
  virtual bool AutoRepeat() const = 0;
};

// The library items' slot of the final mix: makes voices over decoders and mixes them, in
// creation order with saturation after each add.
class LibraryMixer {
 public:
  virtual ~LibraryMixer() = default;
  // The voice owns the decoder; it is silent and stopped until Play.
  virtual std::unique_ptr<LibraryVoice> AddVoice(std::unique_ptr<PcmDecoder> decoder) = 0;
};

// The wave-output path: one buffer per item over a decoded stream it does not own.
class TWavBuffer {
 public:
  virtual ~TWavBuffer() = default;
  virtual void Play() = 0;
  virtual void Pause() = 0;
  // Byte offset in the stream (rounded down to its block alignment).
  virtual void SetPosition(int64_t bytes) = 0;
  // 0..256; below 255 every sample s becomes (s x v) >> 8.
  virtual void SetVolume(int32_t v) = 0;
  virtual void SetRepeat(bool on) = 0;
  // Ended and its last data heard (2 x DelayTime + 10 ms after its last mix); true while the
  // output is closed.
  virtual bool IsFinished() const = 0;
  // The byte position the listener hears, two blocks behind the mixer.
  virtual int64_t PlayingPosition() const = 0;
  virtual bool Started() const = 0;
  virtual bool Stopped() const = 0;
};

class TWavOut {
 public:
  virtual ~TWavOut() = default;
  // True only when it was closed and opened now.
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // A buffer over `stream` (not owned; it must outlive the buffer) in the stream's format.
  virtual TWavBuffer* AddBuffer(const PcmFormat& format, PcmDecoder* stream) = 0;
  virtual void RemoveBuffer(TWavBuffer* buffer) = 0;
  // BlockBytes = DelayTime x 176,400 / 1,000.
  virtual int32_t BlockBytes() const = 0;
};

}  // namespace kova
