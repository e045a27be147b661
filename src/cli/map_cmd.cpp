/*
 * Converts between binary map files and their text form of one region per line. text decodes a map
 * and writes the text to standard output; compile reads a text file and writes the map file
 * atomically. Each subcommand takes exactly its positional arguments, checked by Done before any
 * file is read. An unknown subcommand is a usage error.
 */
#include <cstdio>
#include <string>

#include "authoring/asset_forms.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "vfs/file_stream.h"

namespace kova::cli {

namespace {
const char* const kUsage =
    "usage: kova map text FILE.map           prints the regions as text (the .kmap form)\n"
    "       kova map compile IN.kmap OUT.map  writes the map file of a region list\n"
    "\n"
    "A region a line, earlier ones winning where they overlap:\n"
    "  NAME rect LEFT TOP RIGHT BOTTOM\n"
    "  NAME ellipse LEFT TOP RIGHT BOTTOM\n"
    "  NAME poly X1 Y1 X2 Y2 X3 Y3 ...\n"
    "NAME is a word or a quoted string; coordinates are inclusive pixels.";
}  // namespace

int RunMap(std::span<char* const> argv) {
  Args args(argv, kUsage);
  if (args.WantsHelp()) {
    std::printf("%s\n", kUsage);
    return 0;
  }
  const std::string sub = args.Next("subcommand (text or compile)");
  if (sub == "text") {
    const std::string in = args.Next("FILE.map");
    args.Done();
    const std::string text = authoring::MapToText(ReadWholeFile(in), in);
    // fwrite writes the text's exact length, so embedded zero bytes are kept.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (sub == "compile") {
    const std::string in = args.Next("IN.kmap");
    const std::string out = args.Next("OUT.map");
    args.Done();
    const Bytes data = ReadWholeFile(in);
    // The whole text file is read as bytes first and viewed as text for the compiler, which also
    // gets the path.
    WriteFileAtomic(out, authoring::MapTextToMap(AsText(data), in));
    return 0;
  }
  throw UsageError("unknown subcommand: " + sub);
}

}  // namespace kova::cli
