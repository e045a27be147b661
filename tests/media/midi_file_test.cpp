// The Standard MIDI File reader over files the SMF writer makes: times, bytes and kinds of the
// events, their order, and what damaged files keep.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "media/midi_file.h"
#include "media/smf_writer.h"

namespace kova {
namespace {

using test::Concat;
using test::Smf;
using test::SmfChunk;
using test::SmfHeader;
using test::SmfTrack;
using test::Vlq;

// "TICK MS TRACK KIND HEX", as `kova midi dump` prints an event.
std::string Line(const TMidiMsgEvent& e) {
  // Builds the HEX field from e.Data as two lower-case digits per byte with no separators, so a
  // note on made of 0x90 0x3C 0x40 reads "903c40".
  std::string hex;
  for (uint8_t b : e.Data) {
    char two[3];
    // Three chars hold the two digits and snprintf's terminator, and %02x keeps the leading zero,
    // so 0x07 gives "07" rather than "7".
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  // Kind goes out as its integer value, which is why the expected lines below hold numbers, such
  // as 2 for both "903c00" and "813c10".
  return std::to_string(e.Tick) + " " + std::to_string(e.TimeMs) + " " + std::to_string(e.Track) +
         " " + std::to_string(static_cast<int>(e.Kind)) + " " + hex;
}

// One line per event in the order of f.Events, so a test can compare a whole parse with one vector
// and print it when that comparison fails.
std::vector<std::string> Lines(const MidiFile& f) {
  std::vector<std::string> out;
  for (const TMidiMsgEvent& e : f.Events)
    out.push_back(Line(e));
  return out;
}

// Every parse here uses the same file name; only DamageNamesTheFileAndOffset passes its own, so
// that it can find that name in the damage text.
MidiFile Parse(const Bytes& file) {
  return ParseMidi(file, "t.mid");
}

// Builds one track of `count` note ons, each `ticks` after the one before, with no end of track,
// so the last note's tick is ticks * count, e.g. 10 * 48 = 480.
SmfTrack NotesEvery(uint32_t ticks, int count) {
  SmfTrack t;
  for (int i = 0; i < count; ++i)
    t.Event(ticks, {0x90, 0x3C, 0x40});
  return t;
}

// Worked case at the default 500 ms a quarter: 960 ticks at 480 a quarter are 1000 ms; after the
// 250'000 tempo, 480 more ticks add 250 ms, giving 1250. At 1000 ticks a quarter, ticks 1, 3 and 5
// are 0.5, 1.5 and 2.5 ms, which round to 0, 2 and 2.
TEST(MidiFile, TimesFollowTheTempoFromEachSetTempoEventOn) {
  // The high byte 0xE7 is -25 as a signed byte and the low byte is 40, so a second holds 25 * 40 =
  // 1000 ticks and 1500 ticks are 1500 ms whatever the tempo events say.
  constexpr uint16_t kSmpte25x40 = 0xE728;  // 25 frames a second, 40 ticks a frame
  const struct {
    const char* name;
    Bytes file;
    std::vector<std::pair<int32_t, int32_t>> tickAndMs;  // every event, in list order
  } cases[] = {
      {"two quarters at 120 bpm", Smf(480, {SmfTrack().Event(960, {0x90, 0x3C, 0x40}).End()}),
       {{960, 1000}, {960, 1000}}},
      {"a faster tempo from tick 960",
       Smf(480, {SmfTrack().Tempo(960, 250'000).Event(480, {0x80, 0x3C, 0x00}).End()}),
       {{960, 1000}, {1440, 1250}, {1440, 1250}}},
      // The event at the tempo change's own tick still comes at the old time.
      {"a tempo change on the same tick as a note",
       Smf(480, {SmfTrack().Event(480, {0x90, 0x3C, 0x40}).Tempo(0, 1'000'000).Event(
                     0, {0x80, 0x3C, 0}).Event(480, {0x90, 0x3C, 0x40})}),
       {{480, 500}, {480, 500}, {480, 500}, {960, 1500}}},
      // A tempo in the first track times the second one too.
      {"the tempo track of a format 1 file",
       Smf(96, {SmfTrack().Tempo(0, 1'000'000).End(), SmfTrack().Event(96, {0xC0, 1}).End()}),
       {{0, 0}, {0, 0}, {96, 1000}, {96, 1000}}},
      // 1 tick = 0.5 ms: halves go to the even neighbour.
      {"halves round to even",
       Smf(1000, {SmfTrack().Event(1, {0xC0, 1}).Event(2, {0xC0, 2}).Event(2, {0xC0, 3})}),
       {{1, 0}, {3, 2}, {5, 2}}},
      {"SMPTE ignores set tempo",
       Smf(kSmpte25x40, {SmfTrack().Tempo(0, 250'000).Event(1500, {0xC0, 1})}),
       {{0, 0}, {1500, 1500}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MidiFile f = Parse(c.file);
    // Checked first so the indexing below stays in range; on a mismatch the message shows every
    // parsed event.
    ASSERT_EQ(f.Events.size(), c.tickAndMs.size()) << ::testing::PrintToString(Lines(f));
    for (size_t i = 0; i < f.Events.size(); ++i) {
      EXPECT_EQ(f.Events[i].Tick, c.tickAndMs[i].first) << i;
      EXPECT_EQ(f.Events[i].TimeMs, c.tickAndMs[i].second) << i;
    }
    // The length must equal the last listed event's time, e.g. 1000 ms for the two quarters at 120
    // bpm.
    EXPECT_EQ(f.LengthMs(), c.tickAndMs.back().second);
    // The streamed message is evaluated only when the check fails, that is when Damage has an
    // entry, so front() is never called on an empty vector.
    EXPECT_TRUE(f.Damage.empty()) << f.Damage.front();
  }
}

// Each step is 10 / 480 * 500 ms; the times must come from the running tick total, so tick 480
// lands on 500 ms.
TEST(MidiFile, ManyShortStepsAddUpWithoutRoundingDrift) {
  // 10 ticks are 10.416... ms: rounding each step would end at 480 ms.
  const MidiFile f = Parse(Smf(480, {NotesEvery(10, 48)}));
  ASSERT_EQ(f.Events.size(), 48u);
  EXPECT_EQ(f.Events.back().Tick, 480);
  EXPECT_EQ(f.Events.back().TimeMs, 500);
  // Tick 10 is 10.42 ms, which rounds down to 10.
  EXPECT_EQ(f.Events[0].TimeMs, 10);
  EXPECT_EQ(f.Events[1].TimeMs, 21);  // 20.83
  // MaxTick is the last note's tick, because this track has no end of track event after it.
  EXPECT_EQ(f.MaxTick, 480);
}

TEST(MidiFile, EventsCarryTheirBytesTypeAndKind) {
  // The expected line holds F0 followed by these ten bytes, with no length byte between them; the
  // parser gives this message kind 8, while other system exclusive messages get kind 5.
  const Bytes gsReset = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  const Bytes gmOn = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
  const struct {
    const char* name;
    SmfTrack track;
    std::vector<std::string> lines;
    MidiType type;  // of the first event
  } cases[] = {
      {"running status", SmfTrack().Event(0, {0x90, 0x3C, 0x40}).Event(0, {0x3E, 0x40}),
       {"0 0 0 1 903c40", "0 0 0 1 903e40"}, MidiType::kChannel},
      {"note on with velocity 0 is a note off", SmfTrack().Event(0, {0x90, 0x3C, 0x00}),
       {"0 0 0 2 903c00"}, MidiType::kChannel},
      {"channel messages",
       SmfTrack()
           .Event(0, {0x81, 0x3C, 0x10})
           .Event(0, {0xA2, 0x3C, 0x20})
           .Event(0, {0xB3, 0x07, 0x64})
           .Event(0, {0xC4, 0x05})
           .Event(0, {0xD5, 0x30})
           .Event(0, {0xE6, 0x00, 0x40}),
       {"0 0 0 2 813c10", "0 0 0 3 a23c20", "0 0 0 4 b30764", "0 0 0 5 c405", "0 0 0 6 d530",
        "0 0 0 7 e60040"},
       MidiType::kChannel},
      // A data byte after a one-byte message runs on that status.
      {"running status of a program change", SmfTrack().Event(0, {0xC0, 0x01}).Event(0, {0x02}),
       {"0 0 0 5 c001", "0 0 0 5 c002"}, MidiType::kChannel},
      {"GS reset", SmfTrack().SysEx(0, 0xF0, gsReset),
       {"0 0 0 8 f041104212400" "07f0041f7"}, MidiType::kSysEx},
      {"other system exclusive", SmfTrack().SysEx(0, 0xF0, gmOn).SysEx(0, 0xF7, {0x01}),
       {"0 0 0 5 f07e7f0901f7", "0 0 0 5 f701"}, MidiType::kSysEx},
      {"meta kinds",
       SmfTrack()
           .Meta(0, 0x00, {0, 1})
           .Meta(0, 0x01, {'a'})
           .Meta(0, 0x03, {'t'})
           .Meta(0, 0x07, {'c'})
           .Meta(0, 0x20, {0})
           .Meta(0, 0x52, {})
           .Meta(0, 0x58, {4, 2, 24, 8})
           .Meta(0, 0x59, {0, 0})
           .Tempo(0, 500'000)
           .End(),
       {"0 0 0 10 ff000001", "0 0 0 11 ff0161", "0 0 0 13 ff0374", "0 0 0 17 ff0763",
        "0 0 0 0 ff2000", "0 0 0 19 ff52", "0 0 0 20 ff5804021808", "0 0 0 21 ff590000",
        "0 0 0 9 ff5107a120", "0 0 0 18 ff2f"},
       MidiType::kMeta},
      // Meta and system exclusive events leave the channel status running.
      {"running status across a meta event",
       SmfTrack().Event(0, {0x92, 0x3C, 0x40}).Meta(0, 0x01, {'x'}).Event(0, {0x3C, 0x00}),
       {"0 0 0 1 923c40", "0 0 0 11 ff0178", "0 0 0 2 923c00"}, MidiType::kChannel},
  };
  // Each case's track is the only track of a 480-tick file, so every event sits at tick 0 and 0 ms
  // on track 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MidiFile f = Parse(Smf(480, {c.track}));
    EXPECT_EQ(Lines(f), c.lines);
    // Checked first so that Events[0] below is in range.
    ASSERT_FALSE(f.Events.empty());
    EXPECT_EQ(f.Events[0].Type, c.type);
    // Length() must match the stored bytes, e.g. 3 for "903c40" and 11 for the GS reset.
    EXPECT_EQ(f.Events[0].Length(), static_cast<int32_t>(f.Events[0].Data.size()));
    EXPECT_TRUE(f.Damage.empty()) << f.Damage.front();
  }
}

TEST(MidiFile, QuantitiesOfOneToFourBytes) {
  const struct {
    Bytes written;
    uint32_t value;
  } cases[] = {{{0x7F}, 127},
               {{0x81, 0x00}, 128},
               {{0xFF, 0x7F}, 16383},
               {{0x81, 0x80, 0x00}, 16384},
               {{0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Seven bits per byte, with the high bit set on every byte but the last: 128 is 1 * 128 + 0,
    // written 0x81 0x00.
    EXPECT_EQ(Vlq(c.value), c.written);
    // As a delta time...
    const MidiFile timed = Parse(Smf(480, {SmfTrack().Append(c.written).Append({0xC0, 0x01})}));
    ASSERT_EQ(timed.Events.size(), 1u);
    EXPECT_EQ(timed.Events[0].Tick, static_cast<int32_t>(c.value));
    EXPECT_EQ(timed.Events[0].Delta, static_cast<int32_t>(c.value));
  }
  // ... and as the length of a meta event.
  const MidiFile text = Parse(Smf(480, {SmfTrack().Meta(0, 0x01, Bytes(200, 'a'))}));
  ASSERT_EQ(text.Events.size(), 1u);
  // 202 is FF, the type byte and the 200 text bytes; the two length bytes are not kept in the
  // event.
  EXPECT_EQ(text.Events[0].Length(), 202);
}

TEST(MidiFile, SameTickEventsKeepTheOrderTheyWereRead) {
  const MidiFile f = Parse(Smf(480, {SmfTrack().Event(0, {0xC0, 1}).Event(10, {0xC0, 2}).End(),
                                     SmfTrack().Event(0, {0xC1, 3}).Event(5, {0xC1, 4}).End()}));
  // Ids number events in read order, so track 0's program change, its second change and its end
  // get 0 to 2, and track 1's get 3 to 5.
  std::vector<std::pair<int32_t, int32_t>> idAndTrack;
  for (const TMidiMsgEvent& e : f.Events)
    idAndTrack.emplace_back(e.Id, e.Track);
  // Sorted by tick: tick 0 gives ids 0 and 3, tick 5 gives 4 and 5, and tick 10 gives 1 and 2. At
  // the shared tick 0, track 0's event stays ahead.
  EXPECT_EQ(idAndTrack, (std::vector<std::pair<int32_t, int32_t>>{
                            {0, 0}, {3, 1}, {4, 1}, {5, 1}, {1, 0}, {2, 0}}));
  EXPECT_EQ(f.Format, 1);
  EXPECT_EQ(f.TrackCount, 2);
  EXPECT_EQ(f.Division, 480);
  EXPECT_EQ(f.MaxTick, 10);
}

TEST(MidiFile, DamagedFilesKeepWhatCameBeforeTheDamage) {
  // A track body holding one note on and no end of track; SmfChunk adds the tag and length when a
  // case needs a chunk.
  const Bytes note = SmfTrack().Event(0, {0x90, 0x3C, 0x40}).Body();
  const Bytes good = SmfTrack().Event(0, {0xC0, 0x07}).End().Body();
  // Format 0 with one track, and format 1 with two, both at 480 ticks a quarter.
  const Bytes header1 = SmfHeader(0, 1, 480);
  const Bytes header2 = SmfHeader(1, 2, 480);
  const struct {
    const char* name;
    Bytes file;
    std::vector<std::string> lines;
    bool damage;
  } cases[] = {
      {"no MThd", Concat({SmfChunk("RIFF", {0, 0, 0, 0, 0, 0}), SmfChunk("MTrk", good)}), {},
       false},
      {"empty file", {}, {}, false},
      {"division 0", Concat({SmfHeader(0, 1, 0), SmfChunk("MTrk", good)}), {}, false},
      {"SMPTE with 0 ticks a frame", Concat({SmfHeader(0, 1, 0xE700), SmfChunk("MTrk", good)}),
       {}, false},
      {"header cut short", Bytes(header1.begin(), header1.begin() + 10), {}, true},
      {"header length 4", Concat({SmfChunk("MThd", {0, 0, 0, 1, 1, 0xE0}, 4)}), {}, true},
      {"header length 8 is skipped to its end",
       Concat({SmfChunk("MThd", {0, 0, 0, 1, 1, 0xE0, 9, 9}), SmfChunk("MTrk", good)}),
       {"0 0 0 5 c007", "0 0 0 18 ff2f"}, false},
      {"a foreign chunk is skipped and not counted",
       Concat({header2, SmfChunk("XFIH", {1, 2, 3}), SmfChunk("MTrk", note),
               SmfChunk("MTrk", good)}),
       {"0 0 0 1 903c40", "0 0 1 5 c007", "0 0 1 18 ff2f"}, false},
      {"a track without end of track ends at its chunk",
       Concat({header2, SmfChunk("MTrk", note), SmfChunk("MTrk", good)}),
       {"0 0 0 1 903c40", "0 0 1 5 c007", "0 0 1 18 ff2f"}, false},
      {"events after end of track are not read",
       Concat({header1, SmfChunk("MTrk", Concat({good, note}))}),
       {"0 0 0 5 c007", "0 0 0 18 ff2f"}, false},
      {"a track cut inside an event keeps the events before",
       Concat({header2, SmfChunk("MTrk", Concat({note, {0x00, 0x90, 0x3C}})),
               SmfChunk("MTrk", good)}),
       {"0 0 0 1 903c40", "0 0 1 5 c007", "0 0 1 18 ff2f"}, true},
      {"a 5-byte quantity ends the track",
       Concat({header2, SmfChunk("MTrk", Concat({note, {0x81, 0x81, 0x81, 0x81, 0x00, 0xC0, 1}})),
               SmfChunk("MTrk", good)}),
       {"0 0 0 1 903c40", "0 0 1 5 c007", "0 0 1 18 ff2f"}, true},
      {"a system-exclusive length beyond the chunk",
       Concat({header2, SmfChunk("MTrk", Concat({note, {0x00, 0xF0, 0x7F, 0x01, 0xF7}})),
               SmfChunk("MTrk", good)}),
       {"0 0 0 1 903c40", "0 0 1 5 c007", "0 0 1 18 ff2f"}, true},
      {"a meta length beyond the file",
       Concat({header1, SmfChunk("MTrk", Concat({note, {0x00, 0xFF, 0x01, 0x8F, 0x7F, 'a'}}))}),
       {"0 0 0 1 903c40"}, true},
      {"a data byte with no running status",
       Concat({header2, SmfChunk("MTrk", {0x00, 0x3C, 0x40, 0x00, 0xC0, 1}),
               SmfChunk("MTrk", good)}),
       {"0 0 1 5 c007", "0 0 1 18 ff2f"}, true},
      // The chunk claims more than there is: its events up to the file's end still count.
      {"a track longer than the file",
       Concat({header1, SmfChunk("MTrk", note, 1000)}), {"0 0 0 1 903c40"}, false},
      {"fewer tracks than the header says", Concat({SmfHeader(1, 5, 480), SmfChunk("MTrk", good)}),
       {"0 0 0 5 c007", "0 0 0 18 ff2f"}, false},
      {"more tracks than the header says",
       Concat({header1, SmfChunk("MTrk", good), SmfChunk("MTrk", note)}),
       {"0 0 0 5 c007", "0 0 0 18 ff2f"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MidiFile f = Parse(c.file);
    EXPECT_EQ(Lines(f), c.lines);
    // Only whether any damage was recorded is compared; some unreadable files give no events and
    // no damage at all.
    EXPECT_EQ(!f.Damage.empty(), c.damage) << ::testing::PrintToString(f.Damage);
  }
}

TEST(MidiFile, DamageNamesTheFileAndOffset) {
  // Header 14 bytes, track tag and length 8, the note 4, then the cut status at 26.
  const Bytes file = Concat({SmfHeader(0, 1, 480),
                             SmfChunk("MTrk", {0x00, 0x90, 0x3C, 0x40, 0x00, 0x3C})});
  // The track body starts at 14 + 8 = 22, so its final 0x3C sits at offset 27, which the message
  // must contain.
  const MidiFile f = ParseMidi(file, "song.mid");
  ASSERT_EQ(f.Damage.size(), 1u);
  EXPECT_NE(f.Damage[0].find("song.mid"), std::string::npos) << f.Damage[0];
  EXPECT_NE(f.Damage[0].find("27"), std::string::npos) << f.Damage[0];
}

TEST(MidiFile, TicksAndTimesStopAt32Bits) {
  // 16 deltas of 2^28 - 1 ticks pass 2^31.
  SmfTrack t;
  for (int i = 0; i < 16; ++i)
    t.Event(0x0FFFFFFF, {0xC0, 1});
  // Sixteen deltas of 2^28 - 1 add up to about 2^32 ticks, past INT32_MAX, and at one tick a
  // quarter the first event alone is already far beyond 2^31 ms.
  const MidiFile f = Parse(Smf(1, {t}));
  ASSERT_EQ(f.Events.size(), 16u);
  EXPECT_EQ(f.Events.back().Tick, INT32_MAX);
  EXPECT_EQ(f.MaxTick, INT32_MAX);
  EXPECT_EQ(f.Events.back().TimeMs, INT32_MAX);
  // Once the cap is reached, later times must not wrap back below earlier ones.
  for (size_t i = 1; i < f.Events.size(); ++i)
    EXPECT_GE(f.Events[i].TimeMs, f.Events[i - 1].TimeMs);
}

TEST(MidiFile, ReadsNoMoreThanTheEventCap) {
  // Two bytes an event: a zero delta and a running-status program change.
  SmfTrack t;
  t.Event(0, {0xC0, 0});
  Bytes body = t.Body();
  // Zero padding reads as pairs of a zero delta and a data byte 0 running on C0, which makes about
  // ten more events than the cap.
  body.resize(2 * (kMaxMidiEvents + 10), 0);
  const MidiFile f = Parse(Concat({SmfHeader(0, 1, 480), SmfChunk("MTrk", body)}));
  EXPECT_EQ(f.Events.size(), kMaxMidiEvents);
}

}  // namespace
}  // namespace kova
