// MIDI items on the one sequencer: play, pause and resume, volume, one sequence at a time,
// device changes, ends and files that load nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/cp932.h"
#include "media/media_fakes.h"
#include "media/smf_writer.h"

namespace kova {
namespace {

using test::Smf;
using test::SmfTrack;

// GM System On; the tests expect it first whenever a play starts on the device.
constexpr const char* kGmOn = "f07e7f0901f7";

// A program change, then a note every second for ten seconds.
Bytes Song(uint8_t program) { return test::NoteEverySecond(program, 10); }

// Counts lines that match the whole hex string exactly, not as a prefix.
size_t Count(const std::vector<std::string>& sent, const std::string& hex) {
  return static_cast<size_t>(std::count(sent.begin(), sent.end(), hex));
}

bool Has(const std::vector<std::string>& sent, const std::string& hex) { return Count(sent, hex) > 0; }

// Both files last ten seconds and differ only in their program, 5 or 9, so c005 and c009 tell the
// two songs apart.
struct MidiItems : ::testing::Test {
  test::FakeMedia m;
  void SetUp() override {
    m.files.Put("a.mid", Song(5));
    m.files.Put("b.mid", Song(9));
  }
};

TEST_F(MidiItems, PlayPauseAndPlayAgainGoOnWhereTheSongStopped) {
  TDMediaItem* a = m.managers.Add("a.mid");
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->IsMidi());
  EXPECT_EQ(a->GetLength(), 10'000);
  // -2500 is 75 %, and 0.75 * 127 = 95.25 is sent as 95, hex 5f.
  a->SetVolume(-2500);
  a->Play();
  auto sent = m.midi.Take();
  EXPECT_EQ(sent.front(), kGmOn);
  EXPECT_TRUE(Has(sent, "b0075f")) << "75 % of 127";
  m.midi.Advance(2'500);
  sent = m.midi.Take();
  EXPECT_TRUE(Has(sent, "c005"));
  EXPECT_TRUE(Has(sent, "903e40")) << "the note at 2 s";
  EXPECT_TRUE(a->IsPlaying());
  EXPECT_EQ(a->GetPosition(), 2'500);

  a->Pause();
  EXPECT_FALSE(a->IsPlaying());
  EXPECT_TRUE(a->IsPaused());
  // Only the channel 16 copy of All Notes Off (status bf) is counted, and it must go out exactly
  // once.
  EXPECT_EQ(Count(m.midi.Take(), "bf7b00"), 1u) << "All Notes Off";
  m.midi.Advance(5'000);
  EXPECT_TRUE(m.midi.Take().empty()) << "nothing plays while paused";

  // After the device reset, the program is sent again but the notes already passed are not, and
  // the position stays at 2.5 s.
  a->Play();
  sent = m.midi.Take();
  EXPECT_EQ(sent.front(), kGmOn);
  EXPECT_TRUE(Has(sent, "c005")) << "the reset device gets its program back";
  EXPECT_FALSE(Has(sent, "903e40")) << "no note is chased";
  EXPECT_EQ(a->GetPosition(), 2'500);
  // 2.5 s plus 0.6 s passes the note at 3 s.
  m.midi.Advance(600);
  EXPECT_TRUE(Has(m.midi.Take(), "903f40")) << "the note at 3 s, half a second on";
}

TEST_F(MidiItems, OneSequenceAtATime) {
  TDMediaItem* a = m.managers.Add("a.mid");
  TDMediaItem* b = m.managers.Add("b.mid");
  a->Play();
  m.midi.Advance(1'500);
  // Starting b stops a and sends All Notes Off, and b starts from 0 rather than from a's position.
  b->Play();
  EXPECT_FALSE(a->IsPlaying());
  EXPECT_TRUE(b->IsPlaying());
  EXPECT_EQ(b->GetPosition(), 0);
  auto sent = m.midi.Take();
  EXPECT_TRUE(Has(sent, "bf7b00")) << "the first one's notes stop";
  m.midi.Advance(100);
  EXPECT_TRUE(Has(m.midi.Take(), "c009"));
  m.managers.Release(b);  // unloading the playing one stops it
  EXPECT_TRUE(Has(m.midi.Take(), "bf7b00"));
  m.midi.Advance(2'000);
  EXPECT_TRUE(m.midi.Take().empty());
  EXPECT_FALSE(a->IsPlaying());
}

TEST_F(MidiItems, TheEndIsReportedOnceAndRepeatIsTheSequencers) {
  TDMediaItem* a = m.managers.Add("a.mid");
  a->SetPosition(9'500);
  a->Play();
  // 9.5 s plus 1.1 s passes the 10 s length.
  m.midi.Advance(1'100);
  EXPECT_FALSE(a->IsPlaying());
  EXPECT_TRUE(a->IsEnd());
  // The end is reported once; the next call returns false.
  EXPECT_FALSE(a->IsEnd());

  a->SetAutoRepeat(true);
  a->SetPosition(9'500);
  a->Play();
  m.midi.Advance(1'100);
  EXPECT_TRUE(a->IsPlaying());
  EXPECT_FALSE(a->IsEnd());
  // With repeat on, the sequencer goes round again itself, so the item keeps playing and reports
  // no end.
  EXPECT_LT(a->GetPosition(), 1'000) << "round again from the start";
}

TEST_F(MidiItems, FilesThatLoadNothingPlayNothingAndEndOnce) {
  // Empty bytes, a file with no MThd, and an .sgt file must all give length 0 and play nothing.
  m.files.Put("empty.mid", Bytes{});
  m.files.Put("riff.mid", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0});
  m.files.Put("music.sgt", Song(1));
  for (const char* name : {"empty.mid", "riff.mid", "music.sgt"}) {
    SCOPED_TRACE(name);
    TDMediaItem* item = m.managers.Add(name);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetLength(), 0);
    item->Play();
    EXPECT_TRUE(m.midi.Take().empty()) << "not even the GM reset";
    EXPECT_FALSE(item->IsPlaying());
    EXPECT_TRUE(item->IsEnd());
    EXPECT_FALSE(item->IsEnd());
    m.managers.Release(item);
  }
  // Files that loaded nothing leave a.mid's length unaffected.
  EXPECT_EQ(m.managers.LengthOf("a.mid"), 10'000);
  // Only a missing file makes Add return null.
  EXPECT_EQ(m.managers.Add("missing.mid"), nullptr);
}

TEST_F(MidiItems, DevicesAndTheirNames) {
  EXPECT_EQ(m.managers.MidiDeviceCount(), 2);
  // The expected name is compared after CP932 to UTF-8 conversion.
  EXPECT_EQ(cp932::ToUtf8(m.managers.MidiDeviceName(0)), "MIDIマッパー");
  EXPECT_EQ(m.managers.MidiDeviceName(1), "Kova Synth");
  // Names out of range in either direction fall back to device 0's name.
  EXPECT_EQ(m.managers.MidiDeviceName(7), m.managers.MidiDeviceName(0));
  EXPECT_EQ(m.managers.MidiDeviceName(-1), m.managers.MidiDeviceName(0));
  // Devices() lists the synth at index 0, while the managers number it 1 after device 0.
  const MidiDeviceCaps& synth = TMidiPlayV::Devices().at(0);
  EXPECT_EQ(synth.name, "Kova Synth");
  EXPECT_EQ(synth.driverVersion, "01.00");
  EXPECT_EQ(synth.channelMask, 0xFFFF);
  EXPECT_EQ(synth.voices, 256);

  TDMediaItem* a = m.managers.Add("a.mid");
  a->Play();
  m.midi.Advance(3'000);
  m.midi.Take();
  // Switching devices while playing closes the old one ("reset"), then sends GM On and the program
  // to the new one, keeping the position.
  m.managers.SetMidiDevice(9);  // clamped to the last
  EXPECT_EQ(m.managers.MidiDevice(), 1);
  const auto sent = m.midi.Take();
  EXPECT_TRUE(Has(sent, "reset")) << "the old device is closed";
  EXPECT_TRUE(Has(sent, kGmOn));
  EXPECT_TRUE(Has(sent, "c005")) << "the new device gets the program";
  EXPECT_TRUE(a->IsPlaying());
  EXPECT_EQ(a->GetPosition(), 3'000);
  m.managers.SetMidiDevice(-4);
  EXPECT_EQ(m.managers.MidiDevice(), 0);
}

TEST_F(MidiItems, FocusLossPausesAndTheReturnResumesAtThePosition) {
  TDMediaItem* a = m.managers.Add("a.mid");
  a->Play();
  m.midi.Advance(4'000);
  // Suspend and Resume pause and continue at 4 s; SetEnabled(false) also stops play, and enabling
  // again keeps the position.
  m.managers.Suspend();
  EXPECT_FALSE(a->IsPlaying());
  m.managers.Resume();
  EXPECT_TRUE(a->IsPlaying());
  EXPECT_EQ(a->GetPosition(), 4'000);
  m.managers.SetEnabled(false);
  EXPECT_FALSE(a->IsPlaying());
  m.managers.SetEnabled(true);
  EXPECT_EQ(a->GetPosition(), 4'000);
}

}  // namespace
}  // namespace kova
