// kova media: looks at sound files as the player decodes them. Subcommands share one table, so
// another is one entry more.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "common/cp932.h"
#include "media/pcm.h"
#include "vfs/file_stream.h"

namespace kova::cli {

namespace {

constexpr const char* kUsage =
    "usage: kova media info FILE\n"
    "  info decodes FILE as the player would (.wav, .ogg; .wma, .asf, .wmv as Windows Media)\n"
    "  and prints one key=value a line: kind (wav, ogg or wma), the decoded format (tag,\n"
    "  channels, rate, avgbytes, align, bits), bytes (the decoded size) and length (ms).\n"
    "  A file that cannot be decoded exits with status 1 and says why.";

// The message titles would see, then what was wrong.
[[noreturn]] void FailUndecodable(const MediaError& e) {
  throw Error(cp932::ToUtf8(e.what()) + " (" + e.detail() + ")");
}

int RunInfo(Args& args) {
  const std::string path = args.Next("FILE");
  args.Done();
  const auto kind = MediaKindOf(path);
  if (!kind)
    throw Error(path + ": not a sound file the player decodes (.wav, .ogg, .wma, .asf, .wmv)");
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) throw Error(path + ": " + ec.message());
  std::unique_ptr<PcmDecoder> decoder;
  try {
    if (size > kMaxSoundFileBytes)
      throw MediaError(path + ": " + std::to_string(size) +
                       " bytes, more than a sound file may have here");
    decoder = OpenPcmDecoder(std::make_shared<const Bytes>(ReadWholeFile(path)), *kind, path);
  } catch (const MediaError& e) {
    FailUndecodable(e);
  }
  const PcmFormat& f = decoder->Format();
  std::printf("kind=%s\ntag=%u\nchannels=%u\nrate=%u\navgbytes=%u\nalign=%u\nbits=%u\n",
              MediaKindName(*kind), f.tag, f.channels, f.rate, f.avgBytes, f.blockAlign, f.bits);
  std::printf("bytes=%lld\nlength=%d\n", static_cast<long long>(decoder->Size()),
              decoder->LengthMs());
  return 0;
}

struct Subcommand {
  const char* name;
  int (*run)(Args& args);
};

const Subcommand kSubcommands[] = {
    {"info", RunInfo},
};

}  // namespace

int RunMedia(std::span<char* const> argv) {
  Args args(argv, kUsage);
  if (args.WantsHelp()) {
    std::printf("%s\n", kUsage);
    return 0;
  }
  const std::string what = args.Next("a subcommand (info)");
  for (const Subcommand& s : kSubcommands)
    if (what == s.name) return s.run(args);
  throw UsageError("unknown subcommand '" + what + "'");
}

}  // namespace kova::cli
