// kova menu: preview menu files as JSON, and to and from their source form.
#include <cstdio>
#include <string>

#include "authoring/menu_source.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "scene/prev_menu_file.h"
#include "vfs/file_stream.h"

namespace kova::cli {

namespace {
const char* const kUsage =
    "usage: kova menu dump FILE                    prints the menu file as JSON\n"
    "       kova menu decompile FILE [-o OUT.kms]   writes the menu's source form\n"
    "       kova menu compile FILE.kms -o OUT.kpm   writes the menu file of a source\n"
    "\n"
    "FILE is a preview menu file (.kpm, versions 100 to 103). Its JSON has version, width,\n"
    "height and items, each with the fields the file's version stores (strings as stored, in\n"
    "UTF-8). The source form is described in docs/source-forms.md; compiling a decompiled menu\n"
    "gives back the same bytes. A file that is not a menu file, or is damaged, exits with 1 and\n"
    "the player's message on standard error.";

PrevMenuFile ReadMenu(const std::string& file) {
  try {
    // Only PrevMenuError is reworded; any other exception passes through as thrown.
    return ReadPrevMenuFile(ReadWholeFile(file), file);
  } catch (const PrevMenuError& e) {
    // The player's own message first, then where and why.
    throw Error(std::string(e.what()) + " (" + e.Detail() + ")");
  }
}

}  // namespace

int RunMenu(std::span<char* const> argv) {
  Args args(argv, kUsage);
  if (args.WantsHelp()) {
    std::printf("%s\n", kUsage);
    return 0;
  }
  const std::string sub = args.Next("subcommand (dump, decompile or compile)");
  // Subcommands match exactly. Each one reads its own options and FILE, then calls Done before any
  // file is read.
  if (sub == "dump") {
    const std::string in = args.Next("FILE");
    args.Done();
    PrintRaw(authoring::MenuJson(ReadMenu(in)));
    return 0;
  }
  if (sub == "decompile") {
    const auto out = args.Option("o");
    const std::string in = args.Next("FILE");
    args.Done();
    const std::string text = authoring::DecompileMenu(ReadMenu(in));
    // Without -o the source goes to standard output; with it, the output file is replaced
    // atomically.
    if (out)
      WriteFileAtomic(*out, AsBytes(text));
    else
      PrintRaw(text);
    return 0;
  }
  if (sub == "compile") {
    const auto out = args.Option("o");
    const std::string in = args.Next("FILE.kms");
    args.Done();
    // Only compile needs -o, and a missing one is reported before the source is read.
    if (!out) throw UsageError("compile needs -o OUT.kpm");
    const Bytes source = ReadWholeFile(in);
    // The source bytes are viewed as text and compiled with the input path alongside. The result
    // is serialized to the menu file format before the atomic write.
    WriteFileAtomic(*out,
                    authoring::WritePrevMenuFile(authoring::CompileMenuSource(AsText(source), in)));
    return 0;
  }
  throw UsageError("unknown subcommand: " + sub);
}

}  // namespace kova::cli
