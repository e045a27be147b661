// The built-in General MIDI synthesizer: FluidSynth rendered by us into the MIDI slot of the
// final mix (no FluidSynth driver, sequencer or player). Settings are fixed so that the same
// messages at the same sample positions always give the same samples. FluidSynth dithers its
// 16-bit output from a table it fills with rand() when the first synthesizer is made, so renders
// match across processes only when nothing called rand() before that.
//
// FluidSynth and the soundfont load on first use: most titles never play MIDI, and loading the
// soundfont takes a while. A soundfont that cannot be loaded gives one message; MIDI then plays
// silently while the sequencer's timing goes on as before.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "media/final_mix.h"
#include "media/midi_out.h"

namespace kova {

inline constexpr const char* kDefaultSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

struct MidiSynthOptions {
  std::string soundFont;  // empty: kDefaultSoundFont
  int polyphony = 256;
  // Where the one "cannot be loaded" line goes; empty: standard error.
  std::function<void(const std::string&)> warn;
};

// Send* may come from the sequencer's timer thread while AddInto runs on the device thread.
// Unplug the synthesizer from the mix before destroying it.
class MidiSynth final : public MidiOut, public MixInput {
 public:
  explicit MidiSynth(MidiSynthOptions options = {});
  ~MidiSynth() override;
  MidiSynth(const MidiSynth&) = delete;
  MidiSynth& operator=(const MidiSynth&) = delete;

  // Loads FluidSynth and the soundfont unless that was tried already; true when ready. The
  // first Send* calls it too.
  bool Load();
  // The soundfont is loaded and messages are played.
  bool Ready() const { return state_.load(std::memory_order_acquire) == State::kReady; }
  // Voices sounding now (0 before loading or without a soundfont).
  int ActiveVoices() const;

  void SendShort(uint8_t status, uint8_t data1, uint8_t data2) override;
  void SendLong(std::span<const uint8_t> message) override;
  void Reset() override;

  // Renders in pieces of kRenderFrames into a buffer made at loading: never allocates. A
  // message sent between calls sounds from the start of FluidSynth's next 64-frame block.
  // Whether a piece is rendered after a second without voices is decided per piece, so the
  // output is the same however it is split only while voices sound.
  void AddInto(int16_t* mix, size_t frames) override;

  static constexpr size_t kRenderFrames = 1024;
  // After this long without a voice (one second: the reverb's tail has died away) rendering
  // stops until the next note.
  static constexpr size_t kIdleFrames = 44'100;

 private:
  enum class State { kUnloaded, kReady, kFailed };
  struct Engine;

  bool LoadLocked();

  MidiSynthOptions options_;
  std::mutex loadMutex_;
  std::atomic<State> state_{State::kUnloaded};
  // Set once before state_ becomes kReady and unchanged after.
  std::unique_ptr<Engine> engine_;
};

}  // namespace kova
