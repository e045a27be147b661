/*
 * Runs a MIDI file through the real sequencer on a virtual host whose clock moves only when the
 * loop moves it, recording each message with clock and song time. RehearseMidi starts the player
 * as an item's Play does, then pulses 10 ms steps, delaying some by stalls and applying volume
 * changes first, until `untilMs` or the sequencer's own end.
 */
#include "media/midi_rehearsal.h"

#include <algorithm>

#include "media/midi_player.h"

namespace kova {

namespace {

// The clock only moves when told; the output writes down what it is sent.
class VirtualHost final : public MidiHost, private MidiOut {
 public:
  explicit VirtualHost(MidiRehearsal& log) : log_(log) {}
  void Watch(const TMidiPlayV* player) { player_ = player; }
  void Advance(int64_t ms) { clockMs_ += ms; }
  void Pulse() {
    if (beat_) beat_->Pulse();
  }

  MidiOut* Output() override { return this; }
  int64_t NowMs() override { return clockMs_; }
  // Pauses (after a GS reset, before All Notes Off) move the clock, so they show in the recorded
  // times.
  void PauseMs(int32_t ms) override { clockMs_ += std::max(ms, 0); }
  bool Threaded() const override { return false; }
  void AttachBeat(TMMTimer* timer) override { beat_ = timer; }
  void DetachBeat(TMMTimer* timer) override {
    if (beat_ == timer) beat_ = nullptr;
  }

 private:
  void SendShort(uint8_t status, uint8_t data1, uint8_t data2) override {
    Bytes message{status};
    const uint8_t kind = status & 0xF0;
    // Program change and channel pressure carry one data byte; every other channel message is
    // recorded with two.
    if (kind != kMidiProgramChange && kind != kMidiChannelPressure) {
      message.push_back(data1);
      message.push_back(data2);
    } else {
      message.push_back(data1);
    }
    Record(std::move(message));
  }
  void SendLong(std::span<const uint8_t> message) override {
    Record(Bytes(message.begin(), message.end()));
  }
  void Reset() override {}
  void Record(Bytes message) {
    // Watch is set before Load, so the start's messages are logged.
    if (!player_) return;  // what the sequencer sends as it goes is not part of the run
    log_.sent.push_back({clockMs_, player_->SongTime(), std::move(message)});
  }

  MidiRehearsal& log_;
  const TMidiPlayV* player_ = nullptr;
  TMMTimer* beat_ = nullptr;
  int64_t clockMs_ = 0;
};

}  // namespace

MidiRehearsal RehearseMidi(std::span<const uint8_t> file, const std::string& name,
                           const MidiRehearsalOptions& options) {
  MidiRehearsal log;
  VirtualHost host(log);
  TMidiPlayV player(host);
  host.Watch(&player);
  player.Load(file, name);
  player.SetRepeat(options.repeat);
  StartMidi(player, TMidiPlayV::kMapper, options.seekMs, options.volume);
  // Default: the length plus one second, so a non-repeating song reaches its end first.
  const int64_t until = options.untilMs.value_or(int64_t{player.LengthMs()} + 1000);

  std::vector<bool> stalled(options.stalls.size(), false);
  std::vector<bool> applied(options.volumeChanges.size(), false);
  int64_t clock = host.NowMs();
  while (true) {
    int64_t due = clock + TMidiPlayV::kStepMs;
    for (size_t i = 0; i < options.stalls.size(); ++i)
      if (!stalled[i] && options.stalls[i].atMs <= due) {
        stalled[i] = true;
        // Each stall applies once. Stall {atMs 50, lateMs 200}: the step due at 50 comes at 250.
        due += std::max<int64_t>(options.stalls[i].lateMs, 0);
      }
    if (due > until) break;
    // Advances by `due - NowMs`, not 10, since pauses inside a step already moved the clock.
    host.Advance(due - host.NowMs());
    for (size_t i = 0; i < options.volumeChanges.size(); ++i)
      if (!applied[i] && options.volumeChanges[i].atMs <= due) {
        applied[i] = true;
        player.SetControllerScale(kControllerVolume, MidiVolumePercent(options.volumeChanges[i].volume));
      }
    host.Pulse();
    if (player.TakeEnded()) {
      log.endMs = host.NowMs();
      break;
    }
    clock = host.NowMs();
  }
  // Unwatched before `player` goes, so its closing messages stay out of the log.
  host.Watch(nullptr);
  return log;
}

}  // namespace kova
