#include "media/midi_player.h"

#include <algorithm>
#include <cstdio>

#include "common/saturate.h"

namespace kova {

namespace {

// The description of the built-in synthesizer.
constexpr uint16_t kUnregisteredId = 0xFFFF;
constexpr uint16_t kTechnologySoftwareSynth = 7;
constexpr uint16_t kSynthVoices = 256;
constexpr uint16_t kAllChannels = 0xFFFF;
constexpr int kDriverMajor = 1, kDriverMinor = 0;
constexpr int32_t kPauseAfterGsResetMs = 10;
constexpr int32_t kPauseBeforeNotesOffMs = 1;
constexpr uint8_t kGmSystemOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
constexpr int32_t kFullScale = 100;  // percent
constexpr int32_t kMaxControllerValue = 127;

std::vector<MidiDeviceCaps> MakeDevices() {
  MidiDeviceCaps synth;
  synth.manufacturerId = kUnregisteredId;
  synth.productId = kUnregisteredId;
  char version[16];
  std::snprintf(version, sizeof version, "%2.2d.%2.2d", kDriverMajor, kDriverMinor);
  synth.driverVersion = version;
  synth.name = "Kova Synth";
  synth.technology = kTechnologySoftwareSynth;
  synth.voices = kSynthVoices;
  synth.notes = kSynthVoices;
  synth.channelMask = kAllChannels;
  synth.support = 0;  // no device volume: the volume is the channels' controller 7
  return {synth};
}

bool IsNote(MidiKind kind) { return kind == MidiKind::kNoteOn || kind == MidiKind::kNoteOff; }

}  // namespace

TMidiPlayV::TMidiPlayV(MidiHost& host)
    : host_(host), timer_(kStepMs, [this] { Step(); }, host.Threaded()) {
  for (auto& channel : scale_)
    channel.fill(kFullScale);
  if (!timer_.Threaded()) host_.AttachBeat(&timer_);
}

TMidiPlayV::~TMidiPlayV() {
  Stop();
  CloseDevice();
  if (!timer_.Threaded()) host_.DetachBeat(&timer_);
}

const std::vector<MidiDeviceCaps>& TMidiPlayV::Devices() {
  static const std::vector<MidiDeviceCaps> devices = MakeDevices();
  return devices;
}

void TMidiPlayV::Load(std::span<const uint8_t> data, const std::string& name) {
  TimerHold hold(timer_);
  Stop();
  file_ = ParseMidi(data, name);
  position_ = 0;
  songTime_.store(0);
  ended_.store(false);
  for (auto& channel : controllers_) {
    channel.fill(0);
    channel[kControllerVolume] = kMaxControllerValue;
  }
}

void TMidiPlayV::Unload() { Load({}, {}); }

bool TMidiPlayV::OpenDevice(int index) {
  if (index < kMapper || index >= static_cast<int>(Devices().size())) return false;
  TimerHold hold(timer_);
  CloseDevice();
  out_ = host_.Output();
  if (!out_) return false;
  openIndex_ = index;
  position_ = 0;
  songTime_.store(0);
  return true;
}

void TMidiPlayV::CloseDevice() {
  if (!out_) return;
  TimerHold hold(timer_);
  timer_.SetEnabled(false);
  out_->Reset();
  out_ = nullptr;
}

void TMidiPlayV::Stop() {
  if (!timer_.Enabled()) return;
  TimerHold hold(timer_);
  timer_.SetEnabled(false);
  host_.PauseMs(kPauseBeforeNotesOffMs);
  AllNotesOff();
}

void TMidiPlayV::PlayFrom(int32_t ms) {
  TimerHold hold(timer_);
  timer_.SetEnabled(false);
  ended_.store(false);
  // Decision: a file that loads nothing plays nothing at all, not even the steps.
  if (file_.Events.empty()) return;
  ms = std::max(ms, 0);
  // Hardened: the target is the first event at or after `ms`, and the song time is `ms`
  // itself. Stopping one event short, as the timer's first design did, sounded a note before
  // the target and replayed the time since that note; a seek past the end went back to the start.
  const auto first = std::lower_bound(
      file_.Events.begin(), file_.Events.end(), ms,
      [](const TMidiMsgEvent& e, int32_t t) { return e.TimeMs < t; });
  const auto target = static_cast<size_t>(first - file_.Events.begin());
  if (target < position_) {
    AllNotesOff();
    position_ = 0;
    songTime_.store(0);
    ChaseTo(target);
  } else if (target > position_) {
    AllNotesOff();
    ChaseTo(target);
  }
  songTime_.store(ms);
  lastTick_ = host_.NowMs();
  timer_.SetEnabled(true);
}

void TMidiPlayV::ChaseTo(size_t target) {
  while (position_ < target) {
    const TMidiMsgEvent& event = file_.Events[position_];
    songTime_.store(event.TimeMs);
    if (!IsNote(event.Kind)) Send(event);
    if (event.Kind == MidiKind::kGsReset) host_.PauseMs(kPauseAfterGsResetMs);
    ++position_;
  }
}

void TMidiPlayV::SetControllerScale(int controller, int32_t percent) {
  if (controller < 0 || controller >= kMidiControllers) return;
  TimerHold hold(timer_);
  for (auto& channel : scale_)
    channel[static_cast<size_t>(controller)] = percent;
  if (!timer_.Enabled()) return;
  for (int channel = 0; channel < kMidiChannels; ++channel)
    SendScaled(channel, controller);
}

void TMidiPlayV::SendGmReset() {
  TimerHold hold(timer_);
  // The synthesizer takes system exclusive at once: nothing is pending to wait for.
  if (!out_) return;
  out_->SendLong(kGmSystemOn);
  // Hardened: resuming after a pause resets the device, and chasing only from where the song
  // stopped left every channel on the piano; the chase starts from the first event instead.
  position_ = 0;
}

int32_t MidiVolumePercent(int32_t volume) {
  return std::clamp(volume / 100 + kFullScale, 0, kFullScale);
}

void StartMidi(TMidiPlayV& player, int device, int32_t startMs, int32_t volume) {
  if (!player.Loaded()) return;
  if (!player.IsOpen()) player.OpenDevice(device);
  player.SendGmReset();
  player.PlayFrom(startMs);
  player.SetControllerScale(kControllerVolume, MidiVolumePercent(volume));
}

void TMidiPlayV::Step() {
  const size_t count = file_.Events.size();
  if (count == 0) return;
  const int64_t now = host_.NowMs();
  const int64_t passed = std::clamp<int64_t>(now - lastTick_, 0, kLongestStepMs);
  lastTick_ = now;
  songTime_.store(Sat32(int64_t{songTime_.load()} + passed));
  const int32_t songTime = songTime_.load();
  while (position_ < count && file_.Events[position_].TimeMs < songTime) {
    const TMidiMsgEvent& event = file_.Events[position_];
    // Hardened: the last event is sent unless it ends the track, so a file without an end of
    // track keeps its last note.
    if (position_ + 1 < count || event.Kind != MidiKind::kEndOfTrack) Send(event);
    ++position_;
  }
  // Hardened: the end is reached once the last event passed, wherever it lies; the guard
  // against the last event alone kept the sequence playing silently for ever.
  if (position_ >= count) Finish();
}

void TMidiPlayV::Finish() {
  if (!repeat_.load()) {
    timer_.SetEnabled(false);
    ended_.store(true);
    return;
  }
  AllNotesOff();
  position_ = 0;
  songTime_.store(file_.Events.front().TimeMs);
}

void TMidiPlayV::Send(const TMidiMsgEvent& event) {
  if (!out_ || event.Data.empty()) return;
  const Bytes& data = event.Data;
  switch (event.Type) {
    case MidiType::kChannel: {
      const uint8_t status = data[0];
      if (status < kMidiNoteOff) return;  // a stray data byte: nothing to send
      const uint8_t data1 = data.size() > 1 ? data[1] : 0;
      const uint8_t data2 = data.size() > 2 ? data[2] : 0;
      if ((status & 0xF0) == kMidiControlChange && data.size() > 2) {
        const int channel = status & 0x0F;
        controllers_[static_cast<size_t>(channel)][data1 & 0x7F] = data2;
        SendScaled(channel, data1 & 0x7F);
        return;
      }
      out_->SendShort(status, data1, data2);
      return;
    }
    case MidiType::kSysEx:
      out_->SendLong(data);
      return;
    case MidiType::kMeta:
      return;  // tempo and the rest are the list's times already
  }
}

void TMidiPlayV::SendScaled(int channel, int controller) {
  if (!out_) return;
  const auto c = static_cast<size_t>(channel);
  const auto k = static_cast<size_t>(controller);
  // Hardened: the scaled value is clamped to 0..127; a scale above 100 % would otherwise send
  // bytes with the top bit set.
  const int64_t value =
      std::clamp<int64_t>(int64_t{controllers_[c][k]} * scale_[c][k] / kFullScale, 0, kMaxControllerValue);
  out_->SendShort(static_cast<uint8_t>(kMidiControlChange | channel), static_cast<uint8_t>(controller),
                  static_cast<uint8_t>(value));
}

void TMidiPlayV::AllNotesOff() {
  if (!out_) return;
  for (int channel = 0; channel < kMidiChannels; ++channel)
    out_->SendShort(static_cast<uint8_t>(kMidiControlChange | channel), kControllerAllNotesOff, 0);
}

}  // namespace kova
