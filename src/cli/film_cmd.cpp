#include <cstdio>
#include <string>

#include "authoring/film_dump.h"
#include "authoring/film_source.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "cli/current_folder.h"
#include "gfx/vell_collection.h"
#include "scene/film_file.h"
#include "vfs/file_stream.h"

namespace kova::cli {

namespace {
const char* const kUsage =
    "usage: kova film dump FILE [--frames A:B]    prints the film as JSON\n"
    "       kova film decompile FILE [-o OUT.kfs]  writes the film's source form\n"
    "       kova film compile FILE.kfs -o OUT      writes the film of a source (.kcm or .kmt)\n"
    "\n"
    "FILE is a cinema (.kcm) or motion (.kmt) file. The source form is described in\n"
    "docs/source-forms.md; compiling a decompiled film gives back the same bytes.";

// Reads the whole file and hands ReadFilmFile both the bytes and the path.
FilmFile ReadFilm(const std::string& file) {
  return ReadFilmFile(ReadWholeFile(file), file);
}

}  // namespace

int RunFilm(std::span<char* const> argv) {
  Args args(argv, kUsage);
  if (args.WantsHelp()) {
    std::printf("%s\n", kUsage);
    return 0;
  }
  const std::string sub = args.Next("subcommand (dump, decompile or compile)");
  if (sub == "dump") {
    const auto frames = args.Option("frames");
    const std::string in = args.Next("FILE");
    args.Done();
    std::optional<authoring::FilmFrameRange> range;
    if (frames) {
      // Splits at the first colon, so "10:20" gives A = 10 and B = 20. A missing colon is a
      // UsageError, which main reports with status 2.
      const size_t colon = frames->find(':');
      if (colon == std::string::npos) throw UsageError("--frames needs A:B");
      // The span is taken in 64 bits so extreme ends cannot overflow. A = 0, B = 999999 passes; B
      // = 1000000 is refused.
      range = authoring::FilmFrameRange{ParseIntArg(frames->substr(0, colon), "--frames A"),
                                        ParseIntArg(frames->substr(colon + 1), "--frames B")};
      // Every frame prints: a million is more than anyone reads.
      if (range->first > range->second || int64_t{range->second} - range->first >= 1000000)
        throw UsageError("--frames needs A <= B, at most a million frames apart");
    }
    // Key frames come from the pictures, looked up from the current folder.
    CurrentFolder files;
    // The collection gets a pointer to files, which is declared first and so outlives it.
    TVellCollection pictures(&files);
    // Only the name shown in the dump goes through ArgToCp932; ReadFilm still opens the argument
    // as given.
    PrintRaw(authoring::FilmDumpJson(ReadFilm(in), ArgToCp932(in, "file name"), range, &pictures));
    return 0;
  }
  if (sub == "decompile") {
    const auto out = args.Option("o");
    const std::string in = args.Next("FILE");
    args.Done();
    const std::string text = authoring::DecompileFilm(ReadFilm(in));
    // With -o the text is written atomically to the file; otherwise it goes to standard output as
    // is.
    if (out) {
      WriteFileAtomic(*out, AsBytes(text));
    } else {
      PrintRaw(text);
    }
    return 0;
  }
  if (sub == "compile") {
    const auto out = args.Option("o");
    const std::string in = args.Next("FILE.kfs");
    args.Done();
    // -o is parsed as optional, so compile checks for it here after Done and makes its absence a
    // usage error.
    if (!out) throw UsageError("compile needs -o OUT");
    const Bytes source = ReadWholeFile(in);
    WriteFileAtomic(*out, authoring::CompileFilmSource(AsText(source), in));
    return 0;
  }
  throw UsageError("unknown subcommand: " + sub);
}

}  // namespace kova::cli
