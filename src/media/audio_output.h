// The player's sound output: the device chosen for the run, the final mix, the library mixer,
// the wave-output mixer, the MIDI synthesizer, their threads and the capture. It is also what
// the MIDI sequencer plays on: with the null device there is no timer thread, and the sequencer
// steps every 10 ms of the game clock between slices of the frame's samples.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/final_mix.h"
#include "media/library_mixer.h"
#include "media/midi_player.h"
#include "media/midi_synth.h"
#include "media/movie.h"
#include "media/movie_mixer.h"
#include "media/wave_out.h"
#include "platform/audio_device.h"

namespace kova {

struct AudioOptions {
  bool headless = false;  // the null device by the game clock, never SDL audio
  bool noAudio = false;   // --no-audio: the same
  std::string capture;    // --audio-capture FILE.wav: everything the device takes
  int32_t delayMs = 500;  // [Sound] DelayTime: the wave-output block length
  std::string soundFont;  // [Sound] SoundFont; empty: the default
  // Instead of SDL: a null device taking frames at the machine's pace from a thread of its own,
  // with the decoder worker and the output thread (the tests' stand-in for a sound card).
  bool pacedNull = false;
};

class AudioOutput final : public MidiHost, public MovieHost {
 public:
  // Opens the SDL device unless headless or --no-audio; when none opens, the null device plays,
  // after the message "kova: no sound device (...): playing silently". Throws Error when the
  // capture file cannot be created.
  explicit AudioOutput(const AudioOptions& options);
  ~AudioOutput() override;
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // After the frame's update phase, with the game clock the frame reached. With the null
  // device: pumps the wave output for every multiple of DelayTime / 4 ms passed, decodes what
  // the frame needs, then takes the frame's samples, a MIDI step at every multiple of 10 ms
  // while a sequence plays. With a threaded device: moves to the null device when it failed.
  void EndFrame(int64_t gameClockMs);
  LibraryMixer& Library() { return library_; }
  TWavOut& WaveOut() { return waveOut_; }
  // At the start of each frame, with the game clock the frame runs at (what movies play by).
  void BeginFrame(int64_t gameClockMs) { frameClockMs_.store(gameClockMs); }
  // Whether frames are taken by the game clock.
  bool Clocked() const override { return device_->Clocked(); }
  uint64_t FramesTaken() const { return device_->FramesTaken(); }
  // Stops the device and the threads and finishes the capture.
  void Stop();

  // Loads the synthesizer and its soundfont now; false when the soundfont cannot be loaded.
  bool LoadMidi() { return synth_.Load(); }

  // The MIDI sequencer's host.
  MidiOut* Output() override { return &synth_; }
  int64_t NowMs() override;
  void PauseMs(int32_t ms) override;
  bool Threaded() const override { return clockedDevice_ == nullptr; }
  void AttachBeat(TMMTimer* timer) override { beats_.push_back(timer); }
  void DetachBeat(TMMTimer* timer) override { std::erase(beats_, timer); }

  // The movies' host.
  int64_t GameClockMs() override { return frameClockMs_.load(); }
  void AttachSoundtrack(MovieSoundtrack* track) override { movies_.Attach(track); }
  void DetachSoundtrack(MovieSoundtrack* track) override { movies_.Detach(track); }

 private:
  static std::unique_ptr<AudioDevice> OpenDevice(const AudioOptions& options, AudioSource& source);
  // Takes the frames owed at game time `ms`, decoding ahead of them.
  void TakeTo(int64_t ms);
  bool BeatsEnabled() const;

  std::mutex mixLock_;
  FinalMix mix_;
  VoiceMixer library_;
  MidiSynth synth_;
  MovieMixer movies_;
  // Steps by the game clock (null device only).
  std::vector<TMMTimer*> beats_;
  // Before the mixers it plays from; Stop (and the destructor) closes it first.
  std::unique_ptr<AudioDevice> device_;
  NullAudioDevice* clockedDevice_ = nullptr;
  std::atomic<int64_t> clockMs_{0};  // the game clock of the last EndFrame (clocked devices)
  std::atomic<int64_t> frameClockMs_{0};  // the game clock of the running frame
  WaveOutMixer waveOut_;
  bool stopped_ = false;
};

}  // namespace kova
