// kova midi: looks at MIDI files as the player's sequencer reads them. Subcommands share one
// table, so playing and rendering can be added as entries.
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "media/midi_file.h"
#include "vfs/file_stream.h"

namespace kova::cli {

namespace {

constexpr const char* kUsage =
    "usage: kova midi dump FILE\n"
    "  dump reads FILE as a Standard MIDI File the way the player does and prints\n"
    "  'format F tracks N division D events E length MS' (length is the time in ms of the last\n"
    "  event), then one line per event in playing order: 'TICK MS TRACK KIND HEX' (KIND is the\n"
    "  sequencer's class of the event, HEX its bytes). A file that loads nothing shows\n"
    "  'events 0'; damage is described on standard error and what came before it is kept.";

// Hardened: files above 64 MiB are refused, since the dump reads them whole (real MIDI files
// are kilobytes).
constexpr uintmax_t kMaxMidiFileBytes = uintmax_t{64} << 20;

void PrintEvent(const TMidiMsgEvent& e) {
  std::printf("%d %d %d %d ", e.Tick, e.TimeMs, e.Track, static_cast<int>(e.Kind));
  for (uint8_t b : e.Data)
    std::printf("%02x", b);
  std::printf("\n");
}

int RunDump(Args& args) {
  const std::string path = args.Next("FILE");
  args.Done();
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) throw Error(path + ": " + ec.message());
  if (size > kMaxMidiFileBytes)
    throw Error(path + ": " + std::to_string(size) + " bytes, more than a MIDI file may have");
  const MidiFile f = ParseMidi(ReadWholeFile(path), path);
  for (const std::string& d : f.Damage)
    std::fprintf(stderr, "kova: %s\n", d.c_str());
  std::printf("format %d tracks %d division %d events %zu length %d\n", f.Format, f.TrackCount,
              f.Division, f.Events.size(), f.LengthMs());
  for (const TMidiMsgEvent& e : f.Events)
    PrintEvent(e);
  return 0;
}

struct Subcommand {
  const char* name;
  int (*run)(Args& args);
};

const Subcommand kSubcommands[] = {
    {"dump", RunDump},
};

}  // namespace

int RunMidi(std::span<char* const> argv) {
  Args args(argv, kUsage);
  if (args.WantsHelp()) {
    std::printf("%s\n", kUsage);
    return 0;
  }
  const std::string what = args.Next("a subcommand (dump)");
  for (const Subcommand& s : kSubcommands)
    if (what == s.name) return s.run(args);
  throw UsageError("unknown subcommand '" + what + "'");
}

}  // namespace kova::cli
