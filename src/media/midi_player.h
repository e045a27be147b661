// The MIDI sequencer: plays the merged event list of a Standard MIDI File on an output device,
// a step every 10 ms, with seeking (programs and controllers chased, notes not), repeat and a
// per-channel, per-controller scale (the item's volume is controller 7 scaled).
//
// Threads: in a window the steps run on the timer's thread; every operation of the frame thread
// that touches the position, the list or the device holds the timer first (waiting at most for
// the one step in progress) and releases it afterwards.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "media/midi_file.h"
#include "media/midi_out.h"
#include "media/midi_timer.h"

namespace kova {

// What the sequencer needs of the player: the device, the clock, and (without a timer thread)
// the beat.
class MidiHost {
 public:
  virtual ~MidiHost() = default;
  // The synthesizer every device of the list plays on; nil when there is none.
  virtual MidiOut* Output() = 0;
  // Milliseconds the steps are measured in, and the sequencer's pauses in them.
  virtual int64_t NowMs() = 0;
  virtual void PauseMs(int32_t ms) = 0;
  // Whether a timer thread steps the sequencer. Otherwise the host pulses the attached timer
  // every 10 ms of its clock.
  virtual bool Threaded() const = 0;
  virtual void AttachBeat(TMMTimer*) {}
  virtual void DetachBeat(TMMTimer*) {}
};

// An output device as the system describes it.
struct MidiDeviceCaps {
  uint16_t manufacturerId = 0;
  uint16_t productId = 0;
  std::string driverVersion;  // "major.minor", two digits each
  std::string name;
  uint16_t technology = 0;
  uint16_t voices = 0;
  uint16_t notes = 0;
  uint16_t channelMask = 0;
  uint32_t support = 0;
};

class TMidiPlayV {
 public:
  static constexpr int32_t kStepMs = 10;
  // A late step moves the song on by at most this much.
  static constexpr int32_t kLongestStepMs = 1000;
  // Devices can be opened by their index in Devices(), or this for the mapper.
  static constexpr int kMapper = -1;

  explicit TMidiPlayV(MidiHost& host);
  // Stops (All Notes Off), closes the device and ends the timer.
  ~TMidiPlayV();
  TMidiPlayV(const TMidiPlayV&) = delete;
  TMidiPlayV& operator=(const TMidiPlayV&) = delete;

  // The output devices there are (fixed: the built-in synthesizer).
  static const std::vector<MidiDeviceCaps>& Devices();

  // Stops and reads a file; the position goes to the start and every channel's volume
  // controller is taken as 127 (not sent). A damaged file keeps what was read before the
  // damage; a file that loads nothing plays nothing.
  void Load(std::span<const uint8_t> data, const std::string& name);
  // Stops and forgets the file.
  void Unload();
  bool Loaded() const { return !file_.Events.empty(); }
  int32_t LengthMs() const { return file_.LengthMs(); }

  // False for an index outside the list (the mapper aside) or without a synthesizer. A device
  // opened afresh knows nothing of the song: the position goes back to the start, so the next
  // PlayFrom chases the programs and controllers onto it.
  bool OpenDevice(int index);
  void CloseDevice();
  bool IsOpen() const { return out_ != nullptr; }
  int OpenIndex() const { return openIndex_; }

  void Stop();
  bool IsPlaying() const { return timer_.Enabled(); }
  // Seeks to `ms` and plays: every event before it is sent but the notes, and the song time is
  // `ms`. Past the end the sequence ends (or repeats) at the first step.
  void PlayFrom(int32_t ms);
  // For controller `controller` of all 16 channels; sent at once while playing.
  void SetControllerScale(int controller, int32_t percent);
  // GM System On (F0 7E 7F 09 01 F7), while a device is open. The device forgets the song's
  // programs and controllers, so the next PlayFrom chases them again from the start.
  void SendGmReset();
  void SetRepeat(bool on) { repeat_.store(on); }
  bool Repeat() const { return repeat_.load(); }

  // Milliseconds into the song.
  int32_t SongTime() const { return songTime_.load(); }
  // True once after the sequence stopped by itself at its end (Stop does not count).
  bool TakeEnded() { return ended_.exchange(false); }

 private:
  void Step();
  void Finish();
  void Send(const TMidiMsgEvent& event);
  void SendScaled(int channel, int controller);
  void AllNotesOff();
  void ChaseTo(size_t target);

  MidiHost& host_;
  MidiFile file_;
  MidiOut* out_ = nullptr;
  int openIndex_ = kMapper;
  size_t position_ = 0;  // the next event to send
  int64_t lastTick_ = 0;
  std::atomic<int32_t> songTime_{0};
  std::atomic<bool> repeat_{false}, ended_{false};
  std::array<std::array<int32_t, kMidiControllers>, kMidiChannels> controllers_{};
  std::array<std::array<int32_t, kMidiControllers>, kMidiChannels> scale_{};
  // Last: it is destroyed first, so no step runs while the rest goes.
  TMMTimer timer_;
};

// The share of the channels' volume controller an item's volume (hundredths of a decibel, 0
// full, -10000 silent) gives: v / 100 + 100 percent, within 0..100.
int32_t MidiVolumePercent(int32_t volume);

// What playing a MIDI item does: with a file loaded, open the device when it is not open, send
// the GM reset, play from `startMs` and apply the volume. Without one, nothing at all.
void StartMidi(TMidiPlayV& player, int device, int32_t startMs, int32_t volume);

}  // namespace kova
