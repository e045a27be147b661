/*
 * Implements the "kova text" command, which either prints the layout of a piece of markup or
 * renders one page of it to a PNG. RunText takes the subcommand word and passes the remaining
 * arguments to RunLayout or RunRender. RunLayout fills a TNxWord's settings from the options, lays
 * the CP932 markup out and prints every page, row and glyph with its box. RunRender fills
 * TextPreviewOptions and supplies a glyph manager and a picture collection that reads from the
 * current folder. It then renders the preview and writes it as a PNG.
 */
#include <cstdio>
#include <string>

#include "app/player_io.h"
#include "cli/args.h"
#include "cli/current_folder.h"
#include "cli/commands.h"
#include "common/cp932.h"
#include "text/font_pixels.h"
#include "text/layout.h"
#include "text/nxword.h"
#include "text/text_preview.h"
#include "common/title_files.h"
#include "gfx/vell_collection.h"
#include "vfs/disk_folder.h"
#include "vfs/file_stream.h"

namespace kova::cli {

namespace {
const char* const kUsage =
    "usage: kova text render \"MARKUP\" [--width W] [--height H] [--size S] [--font NAME]\n"
    "                        [--page K] -o OUT.png\n"
    "       kova text layout \"MARKUP\" [--width W] [--height H] [--size S] [--linespace L]\n"
    "\n"
    "render draws page K (from 0) of the markup fully typed on white, as a message box of that\n"
    "size and face draws it; width 0 (the default) is as wide as the widest row, height 0 (the\n"
    "default) makes one page as tall as the text; the size defaults to 16. IMG pictures (.vel)\n"
    "are looked up from the current folder as the player looks up title files.\n"
    "layout parses the markup and prints its layout: a line per page, per row and per glyph.\n"
    "Width and height 0 (the defaults) are unlimited; the font size is 12 unless given.";

// An absent option gives the fallback. A value that fails to parse is reported with the option's
// name, so "--width abc" becomes "--width takes a whole number, not 'abc'".
int32_t IntOption(Args& args, std::string_view name, int32_t fallback) {
  const auto v = args.Option(name);
  if (!v) return fallback;
  try {
    return ParseIntArg(*v, "number");
  } catch (const UsageError&) {
    throw UsageError("--" + std::string(name) + " takes a whole number, not '" + *v + "'");
  }
}

// Converts the CP932 text to UTF-8 first and escapes only '"' and '\', so a"b prints as "a\"b".
std::string Quoted(std::string_view cp932Text) {
  std::string out = "\"";
  for (char c : cp932::ToUtf8(cp932Text)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The kind word of a glyph and, for characters and images, its text.
std::string Describe(const TWdGlyph& g) {
  // Glyph types not listed here, for example markup marks, all print as "mark". A return glyph
  // with its clear flag set prints as "clear".
  switch (g.Type()) {
    case GlyphType::kChar:
      return "char " + Quoted(static_cast<const TWdChar&>(g).Text());
    case GlyphType::kVarChar:
      return "varchar " + Quoted(static_cast<const TWdChar&>(g).Text());
    case GlyphType::kImg:
      return "img " + Quoted(static_cast<const TWdImg&>(g).path);
    case GlyphType::kReturn:
      return static_cast<const TWdOpeReturn&>(g).clear ? "clear" : "br";
    case GlyphType::kVarReturn:
      return "varbr";
    case GlyphType::kSpace:
      return "indent";
    default:
      return "mark";
  }
}

// The absolute position, then the width and height, separated by spaces.
std::string Box(const TWdGlyph& g) {
  return std::to_string(g.AbsX()) + " " + std::to_string(g.AbsY()) + " " + std::to_string(g.width) +
         " " + std::to_string(g.height);
}

// Each page prints as its index, width and height, with rows indented two spaces and glyphs four.
void Print(const TNxWord& doc) {
  for (size_t p = 0; p < doc.pages.size(); ++p) {
    const TWdPage& page = *doc.pages[p];
    std::printf("page %zu %d %d\n", p, page.width, page.height);
    for (int r = 0; r < page.RowCount(); ++r) {
      const TWdRow& row = *page.Row(r);
      std::printf("  row %d %s\n", r, Box(row).c_str());
      for (const TWdGlyph* g : row.Children())
        std::printf("    %s %s\n", Describe(*g).c_str(), Box(*g).c_str());
    }
  }
}

int RunLayout(Args& args) {
  TNxWord doc;
  // A width or height of 0 means no limit, and the font size defaults to 12, unlike render.
  doc.settings.width = IntOption(args, "width", 0);
  doc.settings.height = IntOption(args, "height", 0);
  doc.settings.fontSize = IntOption(args, "size", 12);
  doc.settings.lineSpacing = IntOption(args, "linespace", 0);
  // Every option is read before the markup and before Done, so a new option must be read above
  // these lines.
  const std::string markup = ArgToCp932(args.Next("MARKUP"), "the markup");
  args.Done();
  doc.SetText(markup);
  LayoutDocument(doc);
  Print(doc);
  return 0;
}

int RunRender(Args& args) {
  TextPreviewOptions options;
  options.width = IntOption(args, "width", 0);
  options.height = IntOption(args, "height", 0);
  // The fallback is the default already in TextPreviewOptions, not a number written here.
  options.size = IntOption(args, "size", options.size);
  options.page = IntOption(args, "page", 0);
  if (auto f = args.Option("font")) options.fontName = ArgToCp932(*f, "the font name");
  const std::optional<std::string> out = args.Option("o");
  const std::string markup = ArgToCp932(args.Next("MARKUP"), "the markup");
  args.Done();
  // -o is checked only after all arguments have been taken.
  if (!out) throw UsageError("-o OUT.png is required");
  TFontPixelManager glyphs;
  CurrentFolder files;
  // The collection is given the address of files, which is declared first and is therefore
  // destroyed after the collection.
  TVellCollection pictures(&files);
  // The pointer is to a local, so it is valid only during the RenderTextPreview call below.
  options.pictures = &pictures;
  const TextPreview preview = RenderTextPreview(markup, options, glyphs);
  WriteFileAtomic(*out, ScreenPng(preview.picture));
  return 0;
}
}  // namespace

// Asking for help prints the usage and returns 0. A subcommand other than layout or render throws
// UsageError.
int RunText(std::span<char* const> argv) {
  Args args(argv, kUsage);
  if (args.WantsHelp()) {
    std::printf("%s\n", kUsage);
    return 0;
  }
  const std::string sub = args.Next("subcommand (render or layout)");
  if (sub == "layout") return RunLayout(args);
  if (sub == "render") return RunRender(args);
  throw UsageError("unknown subcommand: " + sub);
}

}  // namespace kova::cli
