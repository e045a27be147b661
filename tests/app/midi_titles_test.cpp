// MIDI music in titles, played headless through the synthesizer and captured.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/play_title.h"
#include "common/cp932.h"
#include "media/midi_synth.h"
#include "media/smf_writer.h"
#include "media/wav_file.h"

namespace kova {
namespace {

using test::Smf;
using test::SmfTrack;

// One piano note at 500 ms, held for half a second.
Bytes OneNote() {
  // At 480 ticks per quarter note and the default MIDI tempo of 500000 µs per quarter, each
  // 480-tick delta is 500 ms: the piano program is set at 0, the note goes on at 500 ms, off at
  // 1000 ms, and the track ends at 1500 ms.
  return Smf(480, {SmfTrack()
                       .Event(0, {0xC0, 0x00})
                       .Event(480, {0x90, 0x45, 0x70})
                       .Event(480, {0x80, 0x45, 0x00})
                       .End(480)});
}

// `gameIni` is passed straight to the player; the silent-music test uses it to point the SoundFont
// at a missing file. The exit code is checked but the run is returned either way.
test::HeardTitle PlayMidiTitle(const std::string& main, int64_t frames, const std::string& gameIni = {}) {
  test::TempDir dir;
  dir.Write("src/kova.kps", "title = \"M\"\nscreen = 64 48\nstart = \"main.ksb\"\n");
  dir.Write("src/note.mid", OneNote());
  dir.Write("src/main.kss", main);
  dir.Write("src/end.kss", "Calc expr={ended = ended + 1}\n");
  test::HeardTitle run = test::PlayHeardTitle(dir, frames, gameIni);
  EXPECT_EQ(run.code, 0);
  return run;
}

// The first sample frame louder than `level`; -1 when none.
int64_t FirstLoud(const Bytes& wav, int level) {
  const WavInfo info = ReadWavInfo(wav, "capture.wav");
  // The capture is 16-bit little-endian, so dataSize / 2 counts samples. Each sample is rebuilt
  // from its two bytes, and i / 2 turns the sample index into the frame index the tests compare
  // against.
  for (size_t i = 0; i < info.dataSize / 2; ++i) {
    const size_t at = info.dataOffset + i * 2;
    if (std::abs(int{static_cast<int16_t>(wav[at] | wav[at + 1] << 8)}) > level) return static_cast<int64_t>(i / 2);
  }
  return -1;
}

TEST(MidiTitles, ANoteSoundsOnItsStepAndRunsRepeat) {
  // Without the default SoundFont the note cannot sound, so the timing checks would mean nothing.
  if (!std::filesystem::exists(kDefaultSoundFont)) GTEST_SKIP() << "no " << kDefaultSoundFont;
  const char* main =
      "VarNew name=\"start\" type=int init={@TickCount} scope=global\n"
      "Sound name={\"m\"} source={\"note.mid\"}\n"
      "Label name=\"loop\"\n"
      "DoEvent\n"
      "Jump index=:loop\n";
  const test::HeardTitle run = PlayMidiTitle(main, 100);
  const size_t at = run.vars.find("\"start\": ");
  ASSERT_NE(at, std::string::npos) << run.vars;
  // The offset 9 skips the nine characters of "\"start\": " to reach the number.
  const int64_t start = std::stoll(run.vars.substr(at + 9));
  // The sequencer starts from the previous frame's clock; the note goes out on the first step
  // whose song time passed 500 ms.
  const int64_t noteMs = start - 16 + 500;
  const int64_t loud = FirstLoud(run.wav, 200);
  ASSERT_GE(loud, 0) << "the note sounds";
  EXPECT_GE(loud, noteMs * 441 / 10) << "silence before the note";
  EXPECT_LT(loud, (noteMs + 30) * 441 / 10) << "sound within 30 ms of it";
  // Running the title a second time must give a capture that is the same byte for byte.
  EXPECT_EQ(PlayMidiTitle(main, 100).wav, run.wav) << "two headless runs take the same samples";
}

TEST(MidiTitles, WithoutASoundFontTheMusicIsSilentButEnds) {
  const test::HeardTitle run = PlayMidiTitle(
      "VarNew name=\"ended\" type=int init={0} scope=global\n"
      "Sound name={\"m\"} source={\"note.mid\"} onplayend={\"end.ksb\"}\n"
      "Label name=\"loop\"\nDoEvent\nJump index=:loop\n",
      150, "[Sound]\nSoundFont=/nonexistent/none.sf2\n");
  EXPECT_NE(run.vars.find("\"ended\": 1"), std::string::npos) << run.vars;
  // A level of 0 makes any non-zero sample count as sound.
  EXPECT_EQ(FirstLoud(run.wav, 0), -1) << "silence";
}

TEST(MidiTitles, PortsReadAndSelect) {
  const test::HeardTitle run = PlayMidiTitle(
      "VarNew name=\"count\" type=int init={GetArraySize(@MidiPorts)} scope=global\n"
      "VarNew name=\"second\" type=str init={@MidiPorts[1]} scope=global\n"
      "VarNew name=\"before\" type=str init={@MidiPort} scope=global\n"
      "Calc expr={@MidiPort = \"Kova Synth\"}\n"
      "VarNew name=\"after\" type=str init={@MidiPort} scope=global\n"
      "Calc expr={@MidiPort = \"no such port\"}\n"
      "VarNew name=\"kept\" type=str init={@MidiPort} scope=global\n"
      "Label name=\"loop\"\nDoEvent\nJump index=:loop\n",
      3);
  // Setting an unknown port name leaves the port that was selected before it in place.
  for (const char* expected :
       {"\"count\": 2", "\"second\": \"Kova Synth\"", "\"before\": \"MIDIマッパー\"",
        "\"after\": \"Kova Synth\"", "\"kept\": \"Kova Synth\""})
    EXPECT_NE(run.vars.find(expected), std::string::npos) << expected << "\n" << run.vars;
}

}  // namespace
}  // namespace kova
