// The sequencer on a virtual clock: what it sends, when, and at which song time.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "media/midi_player.h"
#include "media/midi_rehearsal.h"
#include "media/smf_writer.h"

namespace kova {
namespace {

using test::Smf;
using test::SmfTrack;

// "CLOCK SONG HEX" lines, as `kova midi play --virtual` prints them.
std::vector<std::string> Lines(const MidiRehearsal& run) {
  std::vector<std::string> out;
  for (const MidiSent& m : run.sent) {
    std::ostringstream line;
    line << m.clockMs << ' ' << m.songMs << ' ';
    for (uint8_t b : m.message) {
      static const char kHex[] = "0123456789abcdef";
      line << kHex[b >> 4] << kHex[b & 15];
    }
    out.push_back(line.str());
  }
  return out;
}

// The lines whose bytes start with `prefix` (hex).
std::vector<std::string> Matching(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    const std::string hex = l.substr(l.rfind(' ') + 1);
    if (hex.starts_with(prefix)) out.push_back(l);
  }
  return out;
}

// The 16 channels' copies of one controller message at one clock and song time.
std::vector<std::string> AllChannels(int64_t clock, int32_t song, const std::string& controllerAndValue) {
  std::vector<std::string> out;
  for (int c = 0; c < 16; ++c) {
    static const char kHex[] = "0123456789abcdef";
    out.push_back(std::to_string(clock) + ' ' + std::to_string(song) + " b" + kHex[c] + controllerAndValue);
  }
  return out;
}

MidiRehearsal Rehearse(const Bytes& file, MidiRehearsalOptions options = {}) {
  return RehearseMidi(file, "test.mid", options);
}

MidiRehearsal RehearseAtVolume(const Bytes& file, int32_t volume) {
  MidiRehearsalOptions options;
  options.volume = volume;
  return Rehearse(file, options);
}

const Bytes kGsReset = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};

// Two notes: one at 0 ms, the last at 1000 ms, the end of track at 2000 ms (480 ticks a beat).
Bytes TwoNotesThenSilence() {
  return Smf(480, {SmfTrack()
                       .Event(0, {0x90, 0x3C, 0x40})
                       .Event(480, {0x80, 0x3C, 0x00})
                       .Event(480, {0x90, 0x3E, 0x40})
                       .End(960)});
}

TEST(MidiSequencer, PlayResetsTheDeviceSetsTheVolumeAndSendsNotesOnTheirStep) {
  const auto lines = Lines(Rehearse(TwoNotesThenSilence()));
  std::vector<std::string> expected = {"0 0 f07e7f0901f7"};
  for (const std::string& l : AllChannels(0, 0, "077f"))
    expected.push_back(l);
  // An event goes out in the first step whose song time has passed it.
  expected.insert(expected.end(), {"10 10 903c40", "510 510 803c00", "1010 1010 903e40"});
  EXPECT_EQ(lines, expected);
}

TEST(MidiSequencer, VolumesScaleTheVolumeControllerAsSent) {
  const Bytes file = Smf(480, {SmfTrack().Event(0, {0xC0, 0x05}).Event(960, {0xB0, 0x07, 0x64}).End(0)});
  {
    SCOPED_TRACE("-2500 is 75 %: 127 becomes 95");
    const auto lines = Lines(RehearseAtVolume(file, -2500));
    EXPECT_EQ(Matching(lines, "b0"), (std::vector<std::string>{"0 0 b0075f", "1010 1010 b0074b"}));
  }
  {
    SCOPED_TRACE("half volume while playing: sent at once to every channel, and to later values");
    MidiRehearsalOptions options;
    options.volumeChanges = {{500, -5000}};
    const auto lines = Lines(Rehearse(file, options));
    std::vector<std::string> at500;
    for (const std::string& l : lines)
      if (l.starts_with("500 ")) at500.push_back(l);
    EXPECT_EQ(at500, AllChannels(500, 490, "073f"));  // before the step at 500
    EXPECT_EQ(Matching(lines, "b007").back(), "1010 1010 b00732");
  }
  {
    SCOPED_TRACE("volumes below -10000 are silence, not a negative controller");
    const auto lines = Lines(RehearseAtVolume(file, -20000));
    EXPECT_EQ(Matching(lines, "b007").front(), "0 0 b00700");
  }
}

TEST(MidiSequencer, SeekingChasesProgramsAndControllersButNoNotes) {
  const Bytes file = Smf(480, {SmfTrack()
                                   .Event(0, {0xC1, 0x30})
                                   .Event(0, {0x91, 0x40, 0x40})
                                   .SysEx(96, 0xF0, kGsReset)
                                   .Event(96, {0xB1, 0x0A, 0x20})
                                   .Event(96, {0x81, 0x40, 0x00})
                                   .Event(96, {0xE1, 0x00, 0x50})
                                   .Event(480, {0x91, 0x43, 0x40})
                                   .End(480)});
  MidiRehearsalOptions options;
  options.seekMs = 500;  // between the pitch bend (400 ms) and the last note (900 ms)
  const auto lines = Lines(Rehearse(file, options));
  std::vector<std::string> expected = {"0 0 f07e7f0901f7"};
  for (const std::string& l : AllChannels(0, 0, "7b00"))
    expected.push_back(l);
  // The GS reset is followed by a pause of 10 ms on the clock.
  expected.insert(expected.end(), {"0 0 c130", "0 100 f041104212400" "07f0041f7",
                                   "10 200 b10a20", "10 400 e10050"});
  for (const std::string& l : AllChannels(10, 500, "077f"))
    expected.push_back(l);
  // The song time is the target itself: the last note sounds 400 ms after the seek.
  expected.push_back("420 910 914340");
  EXPECT_EQ(lines, expected);
}

TEST(MidiSequencer, ALateStepMovesTheSongOnByOneSecondAtMost) {
  SmfTrack track;
  for (int i = 0; i < 40; ++i)
    track.Event(i == 0 ? 0 : 96, {0x90, static_cast<uint8_t>(40 + i), 0x40});  // every 100 ms
  MidiRehearsalOptions options;
  options.stalls = {{1000, 3000}};
  const auto lines = Lines(Rehearse(Smf(480, {track.End(0)}), options));
  // The step due at 1000 ms comes at 4000: the song goes from 990 to 1990, not to 3990.
  const auto late = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("4000 "); });
  ASSERT_NE(late, lines.end());
  ASSERT_GE(lines.end() - late, 11);
  EXPECT_EQ(*(late - 1), "910 910 903140");  // the note at 900 ms
  EXPECT_EQ(*late, "4000 1990 903240");      // the notes from 1000 ms ...
  EXPECT_EQ(*(late + 9), "4000 1990 903b40");  // ... to 1900 ms
  EXPECT_EQ(*(late + 10), "4020 2010 903c40");
}

TEST(MidiSequencer, TheEndOfTrackAfterTheLastNoteEndsOrRepeats) {
  {
    SCOPED_TRACE("without repeat the sequencer stops in the step that passes 2000 ms");
    const MidiRehearsal run = Rehearse(TwoNotesThenSilence());
    ASSERT_TRUE(run.endMs.has_value());
    EXPECT_EQ(*run.endMs, 2010);
    EXPECT_EQ(Lines(run).back(), "1010 1010 903e40");
  }
  {
    SCOPED_TRACE("with repeat: All Notes Off, then the notes from the start in the next step");
    MidiRehearsalOptions options;
    options.repeat = true;
    options.untilMs = 2030;
    const MidiRehearsal run = Rehearse(TwoNotesThenSilence(), options);
    EXPECT_FALSE(run.endMs.has_value());
    const auto lines = Lines(run);
    std::vector<std::string> tail(lines.end() - 17, lines.end());
    std::vector<std::string> expected = AllChannels(2010, 2010, "7b00");
    expected.push_back("2020 10 903c40");
    EXPECT_EQ(tail, expected);
  }
}

TEST(MidiSequencer, EndsAndOddFiles) {
  {
    SCOPED_TRACE("a last event that is not an end of track is sent");
    const Bytes file = Smf(480, {SmfTrack().Event(0, {0xC0, 0x01}).Event(480, {0x90, 0x3C, 0x40})});
    const MidiRehearsal run = Rehearse(file);
    EXPECT_EQ(Lines(run).back(), "510 510 903c40");
    EXPECT_EQ(run.endMs, 510);
  }
  {
    SCOPED_TRACE("a seek past the end ends at the first step");
    MidiRehearsalOptions options;
    options.seekMs = 60'000;
    const MidiRehearsal run = Rehearse(TwoNotesThenSilence(), options);
    EXPECT_EQ(run.endMs, 10);
    EXPECT_TRUE(Matching(Lines(run), "90").empty());
  }
  {
    SCOPED_TRACE("a file without a header plays nothing at all, not even the GM reset");
    const MidiRehearsal run = Rehearse(Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0});
    EXPECT_TRUE(run.sent.empty());
    EXPECT_FALSE(run.endMs.has_value());
  }
  {
    SCOPED_TRACE("48 events ten ticks apart: the last at 500 ms");
    SmfTrack track;
    for (int i = 0; i < 48; ++i)
      track.Event(10, {0xB0, 0x01, static_cast<uint8_t>(i)});
    const auto lines = Matching(Lines(Rehearse(Smf(480, {track.End(0)}))), "b001");
    EXPECT_EQ(lines.back(), "510 510 b0012f");
  }
}

}  // namespace
}  // namespace kova
