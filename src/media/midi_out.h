// Where the sequencer's messages go: a MIDI output device. The built-in synthesizer is one; the
// tests and `kova midi play --virtual` record instead.
#pragma once

#include <cstdint>
#include <span>

namespace kova {

inline constexpr int kMidiChannels = 16;
inline constexpr int kMidiControllers = 128;

// Status bytes of the channel messages (the channel in the low four bits).
inline constexpr uint8_t kMidiNoteOff = 0x80;
inline constexpr uint8_t kMidiNoteOn = 0x90;
inline constexpr uint8_t kMidiKeyPressure = 0xA0;
inline constexpr uint8_t kMidiControlChange = 0xB0;
inline constexpr uint8_t kMidiProgramChange = 0xC0;
inline constexpr uint8_t kMidiChannelPressure = 0xD0;
inline constexpr uint8_t kMidiPitchBend = 0xE0;

// Controllers with a meaning here.
inline constexpr uint8_t kControllerVolume = 7;
inline constexpr uint8_t kControllerAllNotesOff = 0x7B;

// Sending may happen on the sequencer's timer thread while the device renders on the sound
// thread: implementations lock what they share.
class MidiOut {
 public:
  virtual ~MidiOut() = default;
  // A channel message: its status byte and data bytes (a data byte the message lacks is 0).
  virtual void SendShort(uint8_t status, uint8_t data1, uint8_t data2) = 0;
  // A system-exclusive message as it stands in a file: F0 (or F7), the data, F7 at the end.
  virtual void SendLong(std::span<const uint8_t> message) = 0;
  // What closing a device does first: every sounding note of every channel is released.
  virtual void Reset() = 0;
};

}  // namespace kova
