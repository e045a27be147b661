// The player's sound output: the device chosen for the run, the final mix, the library mixer,
// the wave-output mixer, their threads and the capture.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "media/final_mix.h"
#include "media/library_mixer.h"
#include "media/wave_out.h"
#include "platform/audio_device.h"

namespace kova {

struct AudioOptions {
  bool headless = false;  // the null device by the game clock, never SDL audio
  bool noAudio = false;   // --no-audio: the same
  std::string capture;    // --audio-capture FILE.wav: everything the device takes
  int32_t delayMs = 500;  // [Sound] DelayTime: the wave-output block length
  // Instead of SDL: a null device taking frames at the machine's pace from a thread of its own,
  // with the decoder worker and the output thread (the tests' stand-in for a sound card).
  bool pacedNull = false;
};

class AudioOutput {
 public:
  // Opens the SDL device unless headless or --no-audio; when none opens, the null device plays,
  // after the message "kova: no sound device (...): playing silently". Throws Error when the
  // capture file cannot be created.
  explicit AudioOutput(const AudioOptions& options);
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // After the frame's update phase, with the game clock the frame reached. With the null
  // device: pumps the wave output for every multiple of DelayTime / 4 ms passed, decodes what
  // the frame needs, then takes the frame's samples. With a threaded device: moves to the null
  // device when it failed.
  void EndFrame(int64_t gameClockMs);
  LibraryMixer& Library() { return library_; }
  TWavOut& WaveOut() { return waveOut_; }
  // For the MIDI synthesizer and the movie soundtracks (nil unplugs).
  void AttachMidi(MixInput* input) { mix_.Attach(FinalMix::Slot::kMidi, input); }
  void AttachMovie(MixInput* input) { mix_.Attach(FinalMix::Slot::kMovie, input); }
  // Whether frames are taken by the game clock.
  bool Clocked() const { return device_->Clocked(); }
  uint64_t FramesTaken() const { return device_->FramesTaken(); }
  // Stops the device and the threads and finishes the capture.
  void Stop();

 private:
  static std::unique_ptr<AudioDevice> OpenDevice(const AudioOptions& options, AudioSource& source);
  int64_t NowMs() const;

  std::mutex mixLock_;
  FinalMix mix_;
  VoiceMixer library_;
  // Before the mixers it plays from; Stop (and the destructor) closes it first.
  std::unique_ptr<AudioDevice> device_;
  NullAudioDevice* clockedDevice_ = nullptr;
  std::atomic<int64_t> clockMs_{0};  // the game clock of the last EndFrame (clocked devices)
  WaveOutMixer waveOut_;
  bool stopped_ = false;
};

}  // namespace kova
