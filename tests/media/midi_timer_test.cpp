// The sequencer on its real timer thread, driven from the test's thread as the frame thread
// drives it: no step while held or disabled, and no note left sounding by any operation.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "media/audio_output.h"
#include "media/midi_player.h"
#include "media/midi_synth.h"
#include "media/smf_writer.h"
#include "platform/clock.h"

namespace kova {
namespace {

using test::Smf;
using test::SmfTrack;

void Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(MidiTimer, StepsOnlyWhileEnabledAndNotHeld) {
  std::atomic<int> steps{0};
  TMMTimer timer(1, [&] { ++steps; }, true);
  Wait(20);
  EXPECT_EQ(steps.load(), 0) << "a disabled timer runs no step";
  timer.SetEnabled(true);
  for (int i = 0; i < 200 && steps.load() < 3; ++i)
    Wait(5);
  EXPECT_GE(steps.load(), 3);
  timer.HoldAndWait();
  const int held = steps.load();
  Wait(20);
  EXPECT_EQ(steps.load(), held) << "no step starts while held";
  timer.Release();
  for (int i = 0; i < 200 && steps.load() == held; ++i)
    Wait(5);
  EXPECT_GT(steps.load(), held);
  timer.SetEnabled(false);
  timer.HoldAndWait();  // the step in progress, if any, finishes
  const int stopped = steps.load();
  timer.Release();
  Wait(20);
  EXPECT_EQ(steps.load(), stopped);
}

TEST(MidiTimer, AnUnthreadedTimerStepsOnlyWhenPulsed) {
  int steps = 0;
  TMMTimer timer(10, [&] { ++steps; }, false);
  EXPECT_FALSE(timer.Threaded());
  timer.Pulse();
  EXPECT_EQ(steps, 0);
  timer.SetEnabled(true);
  timer.Pulse();
  timer.HoldAndWait();
  timer.Pulse();
  timer.Release();
  timer.Pulse();
  EXPECT_EQ(steps, 2);
}

// Keeps what sounds: note-ons add, note-offs and All Notes Off remove.
class SoundingNotes final : public MidiHost, private MidiOut {
 public:
  MidiOut* Output() override { return this; }
  int64_t NowMs() override { return static_cast<int64_t>(MonotonicMs()); }
  void PauseMs(int32_t ms) override { Wait(ms); }
  bool Threaded() const override { return true; }

  size_t Sounding() {
    std::lock_guard lock(lock_);
    return sounding_.size();
  }
  int NotesSent() {
    std::lock_guard lock(lock_);
    return notesSent_;
  }

 private:
  void SendShort(uint8_t status, uint8_t data1, uint8_t data2) override {
    std::lock_guard lock(lock_);
    const int channel = status & 0x0F;
    switch (status & 0xF0) {
      case kMidiNoteOn:
        ++notesSent_;
        if (data2 > 0) {
          sounding_.insert({channel, data1});
          break;
        }
        [[fallthrough]];
      case kMidiNoteOff:
        sounding_.erase({channel, data1});
        break;
      case kMidiControlChange:
        if (data1 == kControllerAllNotesOff) std::erase_if(sounding_, [&](auto n) { return n.first == channel; });
        break;
      default:
        break;
    }
  }
  void SendLong(std::span<const uint8_t>) override {}
  void Reset() override {
    std::lock_guard lock(lock_);
    sounding_.clear();
  }

  std::mutex lock_;
  std::set<std::pair<int, int>> sounding_;
  int notesSent_ = 0;
};

// Notes on every channel, a new one every 5 ms for 20 s, never released by the file.
Bytes DenseFile() {
  SmfTrack track;
  for (int i = 0; i < 4000; ++i)
    track.Event(i == 0 ? 0 : 5, {static_cast<uint8_t>(kMidiNoteOn | (i % 16)), static_cast<uint8_t>(i % 128), 0x40});
  return Smf(480, {track.End(0)});  // 480 ticks a beat at 120 bpm: a tick is about 1 ms
}

void WaitForNotes(SoundingNotes& host) {
  const int before = host.NotesSent();
  for (int i = 0; i < 400 && host.NotesSent() == before; ++i)
    Wait(5);
  ASSERT_GT(host.NotesSent(), before) << "the timer thread plays";
}

TEST(MidiTimer, FrameThreadOperationsDuringPlaybackLeaveNoNoteSounding) {
  const Bytes file = DenseFile();
  SoundingNotes host;
  {
    TMidiPlayV player(host);
    player.Load(file, "dense.mid");
    player.SetRepeat(true);
    StartMidi(player, TMidiPlayV::kMapper, 0, 0);
    WaitForNotes(host);

    player.PlayFrom(10'000);  // seek forward while steps run
    EXPECT_LE(host.Sounding(), 16u) << "All Notes Off before the chase";
    WaitForNotes(host);
    player.PlayFrom(1'000);  // and back
    WaitForNotes(host);
    player.SetControllerScale(kControllerVolume, 40);

    player.CloseDevice();  // a device change, as the manager makes it
    EXPECT_EQ(host.Sounding(), 0u);
    EXPECT_FALSE(player.IsPlaying());
    StartMidi(player, 0, 2'000, 0);
    WaitForNotes(host);

    player.Stop();
    EXPECT_EQ(host.Sounding(), 0u) << "stop";
    EXPECT_FALSE(player.IsPlaying());

    player.PlayFrom(5'000);
    WaitForNotes(host);
    player.Unload();
    EXPECT_EQ(host.Sounding(), 0u) << "unload";
    EXPECT_FALSE(player.Loaded());

    player.Load(file, "dense.mid");
    StartMidi(player, 0, 0, 0);
    WaitForNotes(host);
  }
  EXPECT_EQ(host.Sounding(), 0u) << "destroying a playing sequencer";
}

// The player's own set-up in a window: the sequencer's thread sends to the synthesizer while a
// device thread renders it into the mix.
TEST(MidiTimer, TheSynthesizerPlaysFromTheTimerThreadWhileTheDeviceRenders) {
  if (!std::filesystem::exists(kDefaultSoundFont)) GTEST_SKIP() << "no " << kDefaultSoundFont;
  AudioOptions options;
  options.pacedNull = true;
  AudioOutput output(options);
  ASSERT_TRUE(output.Threaded());
  ASSERT_TRUE(output.LoadMidi());
  {
    TMidiPlayV player(output);
    player.Load(DenseFile(), "dense.mid");
    StartMidi(player, TMidiPlayV::kMapper, 0, 0);
    Wait(60);
    player.PlayFrom(8'000);
    Wait(40);
    player.SetControllerScale(kControllerVolume, 30);
    player.CloseDevice();
    StartMidi(player, 0, 1'000, 0);
    Wait(40);
    player.Stop();
    EXPECT_FALSE(player.IsPlaying());
    StartMidi(player, 0, 3'000, 0);
    Wait(40);
  }
  const uint64_t taken = output.FramesTaken();
  Wait(30);
  EXPECT_GT(output.FramesTaken(), taken) << "the device went on taking frames";
  output.Stop();
}

}  // namespace
}  // namespace kova
