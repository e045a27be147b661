// 'kova midi dump' as an author runs it on MIDI files, sound and damaged.
#include <gtest/gtest.h>

#include <string>

#include "media/smf_writer.h"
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
  const Bytes cut = Concat({SmfHeader(0, 1, 96), SmfChunk("MTrk", {0x60, 0xC0, 1, 0x00, 0xF0, 0x7F})});
  const auto r = RunKova({"midi", "dump", dir.Write("cut.mid", cut).string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "format 0 tracks 1 division 96 events 1 length 500\n96 500 0 5 c001\n");
  EXPECT_NE(r.err.find("cut.mid"), std::string::npos) << r.err;
}

TEST(MidiCli, UsageAndMissingFiles) {
  const test::TempDir dir;
  const auto help = RunKova({"midi", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("length is the time in ms of the last"), std::string::npos) << help.out;
  EXPECT_EQ(RunKova({"midi", "play"}).code, 2);
  EXPECT_EQ(RunKova({"midi", "dump"}).code, 2);
  const auto missing = RunKova({"midi", "dump", (dir.Path() / "none.mid").string()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("none.mid"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace kova
