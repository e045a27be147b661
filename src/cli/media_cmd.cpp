// kova media: looks at sound files as the player decodes them. Subcommands share one table, so
// another is one entry more.
#include <algorithm>
#include <cctype>
#include <climits>
#include <string_view>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "common/cp932.h"
#include "gfx/codecs.h"
#include "vfs/file_stream.h"
#include "media/audio_output.h"
#include "media/movie.h"
#include "media/pcm.h"
#include "vfs/file_stream.h"

namespace kova::cli {

namespace {

// Printed as is for a help request and handed to Args; the keys and their order must stay in step
// with the printf calls below.
constexpr const char* kUsage =
    "usage: kova media info FILE\n"
    "  info decodes FILE as the player would (.wav, .ogg; .wma, .asf, .wmv as Windows Media)\n"
    "  and prints one key=value a line: kind (wav, ogg or wma), the decoded format (tag,\n"
    "  channels, rate, avgbytes, align, bits), bytes (the decoded size) and length (ms).\n"
    "  A movie (.mpg, .avi, .mp4, .mov, .mkv; .wmv and .asf with pictures) prints kind=video,\n"
    "  width, height, fps, length (ms) and audio (0 or 1), then its soundtrack's format.\n"
    "  A file that cannot be decoded exits with status 1 and says why.\n"
    "       kova media frame FILE --at MS -o OUT.png\n"
    "  frame writes the picture a movie shows at MS ms, as the player shows it.\n"
    "       kova media render FILE [--wave-out] [--delay MS] [--volume CB] [--pan P] [--repeat]\n"
    "                         [--start MS] --ms N -o OUT.wav\n"
    "  render plays FILE as a library voice (or, with --wave-out, through the wave-output mixer\n"
    "  with blocks of --delay ms, default 500) on the silent device for N ms of game time, in\n"
    "  frames of 16 ms, and writes what the device took (44,100 Hz 16-bit stereo). --volume is\n"
    "  in hundredths of a decibel (0 full, -10000 silent), --pan -10000..10000 (library only),\n"
    "  --start the position in ms to begin at.";

// The message titles would see, then what was wrong.
[[noreturn]] void FailUndecodable(const MediaError& e) {
  // e.what() is taken as CP932 and turned into UTF-8, with the detail in parentheses after it, so
  // a what of X and a detail of Y give "X (Y)". Being noreturn lets a catch block end with this
  // call and no return value.
  throw Error(cp932::ToUtf8(e.what()) + " (" + e.detail() + ")");
}

// A sound file decoded whole, or a failure with the message titles would see.
std::unique_ptr<PcmDecoder> OpenSound(const std::string& path) {
  // An empty result means the extension is not one the sound decoder knows, and the *MediaKindOf
  // in RunInfo relies on this check having passed.
  const auto kind = MediaKindOf(path);
  if (!kind)
    throw Error(path + ": not a sound file the player decodes (.wav, .ogg, .wma, .asf, .wmv)");
  std::error_code ec;
  // The error_code form turns a missing or unreadable file into a message rather than a filesystem
  // exception.
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) throw Error(path + ": " + ec.message());
  try {
    // The size is checked before anything is read, so an oversized file is refused without loading
    // it. It is thrown as MediaError inside the try, so it reaches the same message path as a
    // decoding failure.
    if (size > kMaxSoundFileBytes)
      throw MediaError(path + ": " + std::to_string(size) +
                       " bytes, more than a sound file may have here");
    // The whole file goes into one shared, immutable byte buffer and is decoded by the kind taken
    // from the extension.
    return OpenPcmDecoder(std::make_shared<const Bytes>(ReadWholeFile(path)), *kind, path);
  } catch (const MediaError& e) {
    FailUndecodable(e);
  }
}

// Movies are read from the file as they play: through a stream, never whole.
std::unique_ptr<TNxBigStream> MovieStream(const std::string& path) {
  std::error_code ec;
  // A missing path and a directory both fail here as no such file. The stream is opened read-only.
  if (!std::filesystem::is_regular_file(path, ec)) throw Error(path + ": no such file");
  return std::make_unique<TNxBigFileStream>(path, TNxBigFileStream::Mode::kRead);
}

std::string LowerExt(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // The cast to unsigned char keeps tolower defined for bytes above 127, so ".WMV" becomes ".wmv".
  // A path with no extension gives an empty string, which matches nothing.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Movies by their extension; .wmv and .asf are movies when they have pictures, sound otherwise.
bool IsMovie(const std::string& path) {
  static const std::string_view kMovies[] = {".mpg", ".mpeg", ".m1v", ".m2v", ".vob", ".avi",
                                             ".mp4", ".m4v", ".mov", ".mkv", ".webm", ".ogv",
                                             ".flv", ".ts"};
  const std::string ext = LowerExt(path);
  if (std::find(std::begin(kMovies), std::end(kMovies), ext) != std::end(kMovies)) return true;
  if (ext != ".wmv" && ext != ".asf") return false;
  try {
    // Any Error from the probe, including MovieStream's no-such-file Error, makes the path count
    // as sound, and OpenSound then reports the problem in its own words.
    TMovie::Probe(MovieStream(path), path);
    return true;
  } catch (const Error&) {
    return false;
  }
}

void PrintFormat(const PcmFormat& f) {
  std::printf("tag=%u\nchannels=%u\nrate=%u\navgbytes=%u\nalign=%u\nbits=%u\n", f.tag, f.channels,
              f.rate, f.avgBytes, f.blockAlign, f.bits);
}

// Frames a second as a decimal (29.97, 25).
std::string FpsText(const MovieInfo& info) {
  // A zero or negative numerator or denominator prints 0 rather than dividing by zero or showing a
  // negative rate.
  if (info.frameRateNum <= 0 || info.frameRateDen <= 0) return "0";
  char text[32];
  // The rate is printed with three decimals, then trailing zeros and a bare point are cut.
  // 30000/1001 gives "29.970" and then "29.97". 25/1 gives "25.000", then "25." and then "25". The
  // point, which is always present, stops the trimming, so 100 stays "100".
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(info.frameRateNum) / info.frameRateDen);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

int RunMovieInfo(const std::string& path) {
  MovieInfo info;
  try {
    // Only MediaError is reworded; the Error from MovieStream for a missing file passes through
    // unchanged.
    info = TMovie::Probe(MovieStream(path), path);
  } catch (const MediaError& e) {
    FailUndecodable(e);
  }
  std::printf("kind=video\nwidth=%d\nheight=%d\nfps=%s\nlength=%d\naudio=%d\n", info.width,
              info.height, FpsText(info).c_str(), info.lengthMs, info.audio ? 1 : 0);
  if (info.audio) PrintFormat(info.audioFormat);
  return 0;
}

int RunInfo(Args& args) {
  const std::string path = args.Next("FILE");
  args.Done();
  // Movies are tried first, so a .wmv or .asf with pictures is reported as video. The probe opens
  // the file once here and again in RunMovieInfo.
  if (IsMovie(path)) return RunMovieInfo(path);
  const std::unique_ptr<PcmDecoder> decoder = OpenSound(path);
  // OpenSound has already thrown for an extension without a kind, so the optional holds a value
  // here.
  const MediaKind kind = *MediaKindOf(path);
  const PcmFormat& f = decoder->Format();
  std::printf("kind=%s\n", MediaKindName(kind));
  PrintFormat(f);
  std::printf("bytes=%lld\nlength=%d\n", static_cast<long long>(decoder->Size()),
              decoder->LengthMs());
  return 0;
}

struct RenderRun {
  std::string path, out;
  bool waveOut = false, repeat = false;
  // The defaults are the ones the usage text promises: 500 ms blocks, full volume, centred pan and
  // a start at 0. ms is always set from the required --ms.
  int32_t delayMs = 500, volume = 0, pan = 0, startMs = 0, ms = 0;
};

// The wave-output item's volume scale: hundredths of a decibel to 0..256.
int32_t WaveVolume(int32_t centibels) {
  // Only the bottom of the range is clamped. -5000 and below give 0, 0 gives 256 and -2500 gives
  // 128. -1 gives 255 because the division truncates, and 1000 gives 307.
  return (std::max(centibels, -5000) + 5000) * 256 / 5000;
}

void Render(const RenderRun& r) {
  // The file is decoded before the silent device and its capture file are set up, so a bad file
  // fails first.
  std::unique_ptr<PcmDecoder> decoder = OpenSound(r.path);
  AudioOptions options;
  options.headless = true;
  options.delayMs = r.delayMs;
  options.capture = r.out;
  AudioOutput output(options);
  std::unique_ptr<LibraryVoice> voice;
  TWavBuffer* buffer = nullptr;
  if (r.waveOut) {
    // The buffer gets a raw pointer while the decoder stays owned here, so the decoder must
    // outlive the buffer; the buffer is removed before this function returns.
    buffer = output.WaveOut().AddBuffer(decoder->Format(), decoder.get());
    buffer->SetVolume(WaveVolume(r.volume));
    buffer->SetRepeat(r.repeat);
    // The buffer's position is in bytes, so the start time is converted through the format. Pan
    // has no counterpart on this path.
    buffer->SetPosition(PcmBytesAtMs(decoder->Format(), std::max(r.startMs, 0)));
    buffer->Play();
  } else {
    // The voice takes ownership of the decoder, which is empty after this line and is not used
    // again.
    voice = output.Library().AddVoice(std::move(decoder));
    voice->SetVolume(r.volume);
    voice->SetPan(r.pan);
    voice->SetAutoRepeat(r.repeat);
    voice->SetPositionMs(r.startMs);
    voice->Play();
  }
  constexpr int64_t kFrameMs = 16;
  for (int64_t clock = 0; clock < r.ms;) {
    // Each frame gets the absolute game time, and the last frame is clipped: --ms 40 sends 16, 32
    // and 40, and --ms 0 sends none.
    clock = std::min<int64_t>(clock + kFrameMs, r.ms);
    output.EndFrame(clock);
  }
  // Sources are detached before Stop: first the buffer, while the decoder it points at is still
  // alive, then the voice.
  if (buffer) output.WaveOut().RemoveBuffer(buffer);
  voice.reset();
  output.Stop();
}

int RunRender(Args& args) {
  RenderRun r;
  r.path = args.Next("FILE");
  r.waveOut = args.Flag("wave-out");
  r.repeat = args.Flag("repeat");
  auto number = [&args](std::string_view name, int64_t min, int64_t max, int32_t fallback) {
    // An absent option gives the fallback. A present one must parse inside [min, max], so the cast
    // to int32_t loses nothing for these ranges.
    const auto v = args.LongOption(name);
    return v ? static_cast<int32_t>(ParseNumberArg(*v, std::string(name).c_str(), min, max))
             : fallback;
  };
  r.delayMs = number("delay", 100, 500, 500);
  r.volume = number("volume", -100000, 100000, 0);
  r.pan = number("pan", -10000, 10000, 0);
  r.startMs = number("start", 0, INT32_MAX, 0);
  const auto ms = args.LongOption("ms");
  if (!ms) throw UsageError("--ms N is needed");
  // The limit is 24 hours, 86,400,000 ms, which fits in int32_t.
  r.ms = static_cast<int32_t>(ParseNumberArg(*ms, "ms", 0, 24 * 3600 * 1000));
  const auto out = args.Option("o");
  if (!out) throw UsageError("-o OUT.wav is needed");
  r.out = *out;
  args.Done();
  Render(r);
  return 0;
}

int RunFrame(Args& args) {
  const std::string path = args.Next("FILE");
  const auto at = args.LongOption("at");
  if (!at) throw UsageError("--at MS is needed");
  // Any extension is accepted here; the file goes straight to the movie decoder without the
  // IsMovie check.
  const auto ms = static_cast<int32_t>(ParseNumberArg(*at, "at", 0, INT32_MAX));
  const auto out = args.Option("o");
  if (!out) throw UsageError("-o OUT.png is needed");
  args.Done();
  TDIBSurface picture;
  try {
    // The picture is fully decoded before the PNG is written, so a decoding failure never writes
    // OUT.png.
    picture = TMovie::FrameAt(MovieStream(path), path, ms);
  } catch (const MediaError& e) {
    FailUndecodable(e);
  }
  WriteFileAtomic(*out, WritePng(picture));
  return 0;
}

struct Subcommand {
  const char* name;
  int (*run)(Args& args);
};

const Subcommand kSubcommands[] = {
    {"info", RunInfo},
    {"frame", RunFrame},
    {"render", RunRender},
};

}  // namespace

int RunMedia(std::span<char* const> argv) {
  Args args(argv, kUsage);
  if (args.WantsHelp()) {
    std::printf("%s\n", kUsage);
    return 0;
  }
  const std::string what = args.Next("a subcommand (info, frame, render)");
  // Names are compared exactly and case-sensitively, in table order.
  for (const Subcommand& s : kSubcommands)
    if (what == s.name) return s.run(args);
  throw UsageError("unknown subcommand '" + what + "'");
}

}  // namespace kova::cli
