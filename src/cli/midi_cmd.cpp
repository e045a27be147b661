// kova midi: looks at MIDI files as the player's sequencer reads and plays them.
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/commands.h"
#include "media/audio_output.h"
#include "media/midi_file.h"
#include "media/midi_player.h"
#include "media/midi_rehearsal.h"
#include "vfs/file_stream.h"

namespace kova::cli {

namespace {

constexpr const char* kUsage =
    "usage: kova midi dump FILE\n"
    "       kova midi play FILE --virtual [--until MS] [--seek MS] [--repeat] [--volume CB]\n"
    "                      [--set-volume MS:CB]... [--stall MS:LENGTH]...\n"
    "       kova midi render FILE [--soundfont SF2] [--seek MS] [--ms N] -o OUT.wav\n"
    "  dump reads FILE as a Standard MIDI File the way the player does and prints\n"
    "  'format F tracks N division D events E length MS' (length is the time in ms of the last\n"
    "  event), then one line per event in playing order: 'TICK MS TRACK KIND HEX' (KIND is the\n"
    "  sequencer's class of the event, HEX its bytes). A file that loads nothing shows\n"
    "  'events 0'; damage is described on standard error and what came before it is kept.\n"
    "  play --virtual plays FILE as a title's MIDI item does (GM reset, seek, volume CB in\n"
    "  hundredths of a decibel, 0 full and -10000 silent) on a virtual clock stepped every 10 ms,\n"
    "  and prints every message sent as 'CLOCK SONG HEX' (ms since Play, the song time then, the\n"
    "  bytes). --set-volume changes the volume at a clock time; --stall makes the step due at or\n"
    "  after MS come LENGTH ms late. It prints 'end CLOCK' when the music stops by itself, and\n"
    "  stops at --until (default: the length plus 1000 ms).\n"
    "  render plays FILE the same way through the built-in synthesizer (the SoundFont SF2, by\n"
    "  default TimGM6mb) on the game clock and writes N ms (default: the rest of the music after\n"
    "  the seek plus 2000 ms for the notes to die away) as a 44,100 Hz 16-bit stereo WAV.";

// Hardened: files above 64 MiB are refused, since the dump reads them whole (real MIDI files
// are kilobytes).
constexpr uintmax_t kMaxMidiFileBytes = uintmax_t{64} << 20;

void PrintHex(const Bytes& data) {
  // Each byte is written as two lowercase hex digits with no separators, followed by a newline;
  // empty data prints just the newline.
  for (uint8_t b : data)
    std::printf("%02x", b);
  std::printf("\n");
}

void PrintEvent(const TMidiMsgEvent& e) {
  // The fields are tick, time in ms, track and the event kind as its integer value, in the order
  // the usage text gives.
  std::printf("%d %d %d %d ", e.Tick, e.TimeMs, e.Track, static_cast<int>(e.Kind));
  PrintHex(e.Data);
}

Bytes ReadMidiFile(const std::string& path) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) throw Error(path + ": " + ec.message());
  // The size is checked before the file is read, so an oversized file is never loaded.
  if (size > kMaxMidiFileBytes)
    throw Error(path + ": " + std::to_string(size) + " bytes, more than a MIDI file may have");
  return ReadWholeFile(path);
}

int RunDump(Args& args) {
  const std::string path = args.Next("FILE");
  args.Done();
  // Damage does not fail the command. Each entry goes to standard error, the events parsed before
  // it are still listed, and the status stays 0.
  const MidiFile f = ParseMidi(ReadMidiFile(path), path);
  for (const std::string& d : f.Damage)
    std::fprintf(stderr, "kova: %s\n", d.c_str());
  std::printf("format %d tracks %d division %d events %zu length %d\n", f.Format, f.TrackCount,
              f.Division, f.Events.size(), f.LengthMs());
  for (const TMidiMsgEvent& e : f.Events)
    PrintEvent(e);
  return 0;
}

// "A:B" of two whole numbers.
std::pair<int64_t, int64_t> ParsePair(const std::string& s, const char* what, int64_t min, int64_t max) {
  // Only the first colon splits. A is always limited to 0..INT32_MAX, and only B takes the
  // caller's range: --stall 100:50 gives {100, 50} and --set-volume 500:-300 gives {500, -300}.
  const size_t colon = s.find(':');
  if (colon == std::string::npos) throw UsageError(std::string(what) + " '" + s + "' is not A:B");
  return {ParseNumberArg(s.substr(0, colon), what, 0, INT32_MAX),
          ParseNumberArg(s.substr(colon + 1), what, min, max)};
}

int RunPlay(Args& args) {
  const std::string path = args.Next("FILE");
  // Without --virtual the command stops here, before any other option is read.
  if (!args.Flag("virtual")) throw UsageError("midi play needs --virtual (rendering is 'midi render')");
  MidiRehearsalOptions options;
  if (auto v = args.Option("until")) options.untilMs = ParseNumberArg(*v, "--until", 0, INT32_MAX);
  if (auto v = args.Option("seek")) options.seekMs = ParseIntArg(*v, "--seek");
  options.repeat = args.Flag("repeat");
  if (auto v = args.Option("volume")) options.volume = ParseIntArg(*v, "--volume");
  // Repeated --set-volume and --stall values are kept in command-line order. The CB part is parsed
  // within int32_t's range, so its cast keeps the value.
  for (const std::string& v : args.Options("set-volume")) {
    const auto [at, cb] = ParsePair(v, "--set-volume", INT32_MIN, INT32_MAX);
    options.volumeChanges.push_back({at, static_cast<int32_t>(cb)});
  }
  for (const std::string& v : args.Options("stall")) {
    const auto [at, late] = ParsePair(v, "--stall", 0, INT32_MAX);
    options.stalls.push_back({at, late});
  }
  args.Done();
  // The file is read only after all arguments have been taken.
  const Bytes file = ReadMidiFile(path);
  const MidiRehearsal run = RehearseMidi(file, path, options);
  for (const MidiSent& m : run.sent) {
    std::printf("%lld %d ", static_cast<long long>(m.clockMs), m.songMs);
    PrintHex(m.message);
  }
  // end is printed only when the rehearsal reports that the music stopped by itself.
  if (run.endMs) std::printf("end %lld\n", static_cast<long long>(*run.endMs));
  return 0;
}

// Time left for the last notes to die away after the music when rendering.
constexpr int64_t kRenderTailMs = 2000;

int RunRender(Args& args) {
  const std::string path = args.Next("FILE");
  AudioOptions audio;
  audio.headless = true;
  if (auto v = args.Option("soundfont")) audio.soundFont = *v;
  int32_t seek = 0;
  // Here --seek is limited to 0..INT32_MAX, unlike the --seek of play.
  if (auto v = args.Option("seek")) seek = static_cast<int32_t>(ParseNumberArg(*v, "--seek", 0, INT32_MAX));
  std::optional<int64_t> ms;
  if (auto v = args.Option("ms")) ms = ParseNumberArg(*v, "--ms", 0, int64_t{24} * 3600 * 1000);
  const auto out = args.Option("o");
  if (!out) throw UsageError("midi render needs -o OUT.wav");
  args.Done();
  const Bytes file = ReadMidiFile(path);
  // The capture path must be set before AudioOutput is built from these options.
  audio.capture = *out;
  AudioOutput output(audio);
  // A SoundFont that fails to load ends the command before any music is played.
  if (!output.LoadMidi()) throw Error("the SoundFont cannot be loaded");
  {
    // The player lives in its own block, so it is destroyed before output.Stop().
    TMidiPlayV player(output);
    player.Load(file, path);
    StartMidi(player, TMidiPlayV::kMapper, seek, 0);
    // Without --ms, the length is the music left after the seek (never below 0) plus 2000 ms. A
    // 90,000 ms song sought to 30,000 renders 62,000 ms, and a seek past the end renders 2,000.
    const int64_t length = ms.value_or(std::max<int64_t>(player.LengthMs() - seek, 0) + kRenderTailMs);
    for (int64_t t = 0; t < length;) {
      // Each EndFrame gets the absolute clock, advanced by the player's step and clipped to the
      // last frame.
      t = std::min<int64_t>(t + TMidiPlayV::kStepMs, length);
      output.EndFrame(t);
    }
  }
  output.Stop();
  return 0;
}

struct Subcommand {
  const char* name;
  int (*run)(Args& args);
};

const Subcommand kSubcommands[] = {
    {"dump", RunDump},
    {"play", RunPlay},
    {"render", RunRender},
};

}  // namespace

int RunMidi(std::span<char* const> argv) {
  Args args(argv, kUsage);
  if (args.WantsHelp()) {
    std::printf("%s\n", kUsage);
    return 0;
  }
  const std::string what = args.Next("a subcommand (dump, play, render)");
  // Subcommand names match exactly, in table order; help is answered before a subcommand is
  // needed.
  for (const Subcommand& s : kSubcommands)
    if (what == s.name) return s.run(args);
  throw UsageError("unknown subcommand '" + what + "'");
}

}  // namespace kova::cli
