#include <cstdio>
#include <string>

#include "app/player_io.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "text/font_pixels.h"
#include "text/text_preview.h"
#include "vfs/file_stream.h"

namespace kova::cli {

namespace {

const char* const kUsage =
    "usage: kova text render \"MARKUP\" [--width W] [--height H] [--size S] [--font NAME]\n"
    "                        [--page K] -o OUT.png\n"
    "         draws page K (from 0) of the markup fully typed, as a message box of that size\n"
    "         and font draws it, on white; width 0 (the default) is as wide as the widest row,\n"
    "         height 0 (the default) makes one page as tall as the text; size defaults to 16\n";

int RunRender(Args& args) {
  const std::string markup = ArgToCp932(args.Next("MARKUP"), "markup");
  TextPreviewOptions options;
  if (auto w = args.Option("width")) options.width = ParseIntArg(*w, "width");
  if (auto h = args.Option("height")) options.height = ParseIntArg(*h, "height");
  if (auto s = args.Option("size")) options.size = ParseIntArg(*s, "size");
  if (auto f = args.Option("font")) options.fontName = ArgToCp932(*f, "font name");
  if (auto k = args.Option("page")) options.page = ParseIntArg(*k, "page");
  const std::optional<std::string> out = args.Option("o");
  args.Done();
  if (!out) throw UsageError("-o OUT.png is required");
  TFontPixelManager glyphs;
  const TextPreview preview = RenderTextPreview(markup, options, glyphs);
  WriteFileAtomic(*out, ScreenPng(preview.picture));
  return 0;
}

}  // namespace

int RunText(std::span<char* const> argv) {
  Args args(argv, kUsage);
  if (args.WantsHelp()) {
    std::printf("%s", kUsage);
    return 0;
  }
  const std::string sub = args.Next("subcommand (render or layout)");
  if (sub == "render") return RunRender(args);
  throw UsageError("unknown subcommand: " + sub);
}

}  // namespace kova::cli
