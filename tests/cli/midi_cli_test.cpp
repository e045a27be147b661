// 'kova midi dump' as an author runs it on MIDI files, sound and damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "media/smf_writer.h"
#include "media/wav_file.h"
#include "testutil/run_kova.h"
#include "testutil/temp_dir.h"

namespace kova {
namespace {

using test::Concat;
using test::RunKova;
using test::Smf;
using test::SmfChunk;
using test::SmfHeader;
using test::SmfTrack;

// A dump is a header line, then one line per event: tick, milliseconds, track, a kind number and
// the event bytes in hex. Lines are ordered by tick, then track. Example: tick 960 at division 480
// is two quarter notes at the default 500000 us each, giving 1000 ms. After the 250000 tempo, 480
// more ticks add 250 ms, giving 1250. Running status is printed expanded, so the second note shows
// 903e00. A file whose first chunk is not the header, or whose division is 0, prints an all-zero
// or event-free header without failing.
TEST(MidiCli, DumpPrintsTheHeaderAndEveryEventInPlayingOrder) {
  const test::TempDir dir;
  const Bytes gsReset = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  const struct {
    const char* name;
    Bytes file;
    std::string out;
  } cases[] = {
      {"tempo.mid",
       Smf(480, {SmfTrack().SysEx(0, 0xF0, gsReset).Tempo(960, 250'000).End(480),
                 SmfTrack().Event(960, {0x90, 0x3C, 0x40}).Event(0, {0x3E, 0x00}).End(480)}),
       "format 1 tracks 2 division 480 events 6 length 1250\n"
       "0 0 0 8 f041104212400" "07f0041f7\n"
       "960 1000 0 9 ff5103d090\n"
       "960 1000 1 1 903c40\n"
       "960 1000 1 2 903e00\n"
       "1440 1250 0 18 ff2f\n"
       "1440 1250 1 18 ff2f\n"},
      {"nothing.mid", Concat({SmfChunk("RIFF", {1, 2}), SmfChunk("MTrk", {0, 0xC0, 1})}),
       "format 0 tracks 0 division 0 events 0 length 0\n"},
      {"zero.mid", Concat({SmfHeader(0, 1, 0), SmfChunk("MTrk", {0, 0xC0, 1})}),
       "format 0 tracks 1 division 0 events 0 length 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = RunKova({"midi", "dump", dir.Write(c.name, c.file).string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(MidiCli, DamagedFilesPrintTheirPrefixAndSayWhere) {
  const test::TempDir dir;
  // The track stops inside an event. The one complete event, 96 ticks in at division 96, is one
  // quarter note, so it falls at 500 ms.
  const Bytes cut = Concat({SmfHeader(0, 1, 96), SmfChunk("MTrk", {0x60, 0xC0, 1, 0x00, 0xF0, 0x7F})});
  const auto r = RunKova({"midi", "dump", dir.Write("cut.mid", cut).string()});
  // A cut file still exits 0: the readable prefix goes to stdout and the file is named on stderr.
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "format 0 tracks 1 division 96 events 1 length 500\n96 500 0 5 c001\n");
  EXPECT_NE(r.err.find("cut.mid"), std::string::npos) << r.err;
}

// One controller message on every channel, as "CLOCK SONG bNxxxx" lines.
std::string AllChannels(const std::string& clockAndSong, const std::string& controllerAndValue) {
  std::string out;
  // One line per channel, for all 16 low nibbles from 0 to f.
  for (const char* c : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "b", "c", "d", "e", "f"})
    out += clockAndSong + " b" + c + controllerAndValue + "\n";
  return out;
}

// The first lines of a virtual play from the start: the GM reset and the volume.
std::string PlayHead(const std::string& volumeHex) {
  // The second part prints the same controller 7 line, with the given value, on every channel.
  return "0 0 f07e7f0901f7\n" + AllChannels("0 0", "07" + volumeHex);
}

// Output lines are "clock song bytes". In the plain run each step comes out 10 ms after its song
// time: the note at 1000 ms prints at 1010, and the end at 2010. --volume changes the controller 7
// value, and --until stops output before the second note. After --seek 500 the clock runs 490 ms
// behind song time: song 1010 prints at clock 510. With --repeat the loop sends b?7b00 on every
// channel at 2010 and starts over, so song time 10 appears at clock 2020.
TEST(MidiCli, VirtualPlayPrintsWhatIsSentWhen) {
  const test::TempDir dir;
  // A note at 0 ms and one at 1000 ms, the end of track at 2000 ms.
  const Bytes notes = Smf(480, {SmfTrack()
                                    .Event(0, {0x90, 0x3C, 0x40})
                                    .Event(960, {0x90, 0x3E, 0x40})
                                    .End(960)});
  const std::string path = dir.Write("notes.mid", notes).string();
  const struct {
    std::vector<std::string> options;
    std::string out;
  } cases[] = {
      {{}, PlayHead("7f") + "10 10 903c40\n1010 1010 903e40\nend 2010\n"},
      {{"--volume", "-2500", "--until", "500"}, PlayHead("5f") + "10 10 903c40\n"},
      // Seeking past the first note: the notes are not chased.
      {{"--seek", "500"}, "0 0 f07e7f0901f7\n" + AllChannels("0 0", "7b00") + AllChannels("0 500", "077f") +
                              "510 1010 903e40\nend 1510\n"},
      {{"--repeat", "--until", "2020"}, PlayHead("7f") + "10 10 903c40\n1010 1010 903e40\n" +
                                            AllChannels("2010 2010", "7b00") + "2020 10 903c40\n"},
      // The step due at 500 comes at 3500: the song moves on by one second, to 1490.
      {{"--stall", "500:3000", "--until", "5000"}, PlayHead("7f") + "10 10 903c40\n3500 1490 903e40\nend 4020\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"midi", "play", path, "--virtual"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    // Each case is traced by its first option, or "plain" if it has none.
    SCOPED_TRACE(argv.size() > 4 ? argv[4] : "plain");
    const auto r = RunKova(argv);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(MidiCli, RenderWritesTheSynthesizersSound) {
  // Skipped where that soundfont file does not exist.
  if (!std::filesystem::exists("/usr/share/sounds/sf2/TimGM6mb.sf2")) GTEST_SKIP() << "no TimGM6mb";
  const test::TempDir dir;
  // One note at 500 ms for half a second.
  const std::string path =
      dir.Write("one.mid", Smf(480, {SmfTrack().Event(480, {0x90, 0x45, 0x70}).Event(480, {0x80, 0x45, 0}).End(0)}))
          .string();
  const std::string out = (dir.Path() / "one.wav").string();
  const auto r = RunKova({"midi", "render", path, "-o", out});
  ASSERT_EQ(r.code, 0) << r.err;
  const Bytes wav = test::ReadFileBytes(out);
  const WavInfo info = ReadWavInfo(wav, out);
  // The music lasts 1000 ms and two seconds are added: 3000 x 44.1 frames x 4 bytes = 529200.
  EXPECT_EQ(info.dataSize, size_t{3000} * 441 / 10 * 4) << "the music's second plus two";
  // Converts milliseconds to an index: ms x 44.1 frames, times 2 samples a frame. Each sample is
  // read as a little-endian int16.
  const auto peak = [&](int64_t fromMs, int64_t toMs) {
    int best = 0;
    for (size_t i = static_cast<size_t>(fromMs * 441 / 10 * 2); i < static_cast<size_t>(toMs * 441 / 10 * 2); ++i) {
      const size_t at = info.dataOffset + i * 2;
      best = std::max(best, std::abs(int{static_cast<int16_t>(wav[at] | wav[at + 1] << 8)}));
    }
    return best;
  };
  EXPECT_LE(peak(0, 500), 2) << "dither at most before the note";
  EXPECT_GT(peak(510, 540), 500) << "the note within 30 ms of its step";
  const auto again = RunKova({"midi", "render", path, "-o", (dir.Path() / "again.wav").string()});
  // A second render must match the first byte for byte.
  EXPECT_EQ(test::ReadFileBytes(dir.Path() / "again.wav"), wav) << "renders repeat exactly";
  const auto seeked = RunKova({"midi", "render", path, "--seek", "600", "--ms", "100", "-o", out});
  ASSERT_EQ(seeked.code, 0) << seeked.err;
  // --seek with --ms 100 writes 100 x 44.1 x 4 = 17640 data bytes.
  EXPECT_EQ(ReadWavInfo(test::ReadFileBytes(out), out).dataSize, size_t{100} * 441 / 10 * 4);

  // A missing soundfont exits 1 and names the file; no -o exits 2.
  const auto noFont = RunKova({"midi", "render", path, "--soundfont", (dir.Path() / "none.sf2").string(), "-o", out});
  EXPECT_EQ(noFont.code, 1);
  EXPECT_NE(noFont.err.find("none.sf2"), std::string::npos) << noFont.err;
  EXPECT_EQ(RunKova({"midi", "render", path}).code, 2) << "no -o";
}

TEST(MidiCli, UsageAndMissingFiles) {
  const test::TempDir dir;
  // --help exits 0 and prints to stdout.
  const auto help = RunKova({"midi", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("length is the time in ms of the last"), std::string::npos) << help.out;
  EXPECT_EQ(RunKova({"midi", "play"}).code, 2);
  EXPECT_EQ(RunKova({"midi", "dump"}).code, 2);
  const std::string file = dir.Write("a.mid", Smf(96, {SmfTrack().End()})).string();
  // Each of these exits 2: play without --virtual, --stall without ":", a non-numeric --set-volume
  // target, and a negative --until.
  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"midi", "play", file},
           {"midi", "play", file, "--virtual", "--stall", "500"},
           {"midi", "play", file, "--virtual", "--set-volume", "x:-100"},
           {"midi", "play", file, "--virtual", "--until", "-5"}}) {
    const auto r = RunKova(bad);
    EXPECT_EQ(r.code, 2) << bad.back() << ": " << r.err;
  }
  // A missing MIDI file exits 1 and its name is printed.
  const auto missing = RunKova({"midi", "dump", (dir.Path() / "none.mid").string()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("none.mid"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace kova
