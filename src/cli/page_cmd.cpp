#include <cstdio>
#include <string>

#include "authoring/page_decompile.h"
#include "authoring/page_source.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "vfs/file_stream.h"

namespace kova::cli {

namespace {

const char* const kUsage =
    "usage: kova page compile SRC.kss -o OUT.ksb [--name PAGE]\n"
    "       kova page decompile IN.ksb [--name PAGE]\n"
    "       kova page dump IN.ksb\n"
    "\n"
    "PAGE is the page's name in the title (default: the file name of OUT.ksb or IN.ksb); a\n"
    "Jump or Call without page= targets it.";

std::string PageName(const std::optional<std::string>& option, const std::filesystem::path& file) {
  // --name wins. Otherwise the file name with its extension is used, so pages/intro.ksb gives
  // intro.ksb. Either way the result is converted to CP932.
  return ArgToCp932(option ? *option : file.filename().string(), "page name");
}

}  // namespace

int RunPage(std::span<char* const> argv) {
  Args args(argv, kUsage);
  if (args.WantsHelp()) {
    std::printf("%s\n", kUsage);
    return 0;
  }
  const std::string verb = args.Next("compile, decompile or dump");
  const authoring::PropertyKeys keys;
  if (verb == "compile") {
    const auto out = args.Option("o");
    const auto name = args.Option("name");
    const std::filesystem::path src = args.Next("SRC.kss");
    args.Done();
    if (!out) throw UsageError("compile needs -o OUT.ksb");
    const Bytes text = ReadWholeFile(src);
    auto page =
        authoring::CompilePageSource(AsText(text), PageName(name, *out), src.string(), keys);
    WriteFileAtomic(*out, page->Save());
    return 0;
  }
  if (verb == "decompile" || verb == "dump") {
    // dump never reads --name, so its page is always named after IN.ksb.
    const auto name = verb == "decompile" ? args.Option("name") : std::nullopt;
    const std::filesystem::path in = args.Next("IN.ksb");
    args.Done();
    const Bytes data = ReadWholeFile(in);
    TPage page(PageName(name, in));
    page.Load(data, CommandFactory());
    if (!page.TrailingBytes().empty())
      std::fprintf(stderr, "kova page: %s: %zu bytes after the last command are ignored%s\n",
                   in.string().c_str(), page.TrailingBytes().size(),
                   verb == "decompile" ? " and not kept in the source" : "");
    const std::string text =
        verb == "dump" ? authoring::DumpPageJson(page, keys) : authoring::DecompilePage(page, keys);
    // The text is written byte for byte, with no newline added.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  throw UsageError("unknown verb '" + verb + "' (compile, decompile or dump)");
}

}  // namespace kova::cli
