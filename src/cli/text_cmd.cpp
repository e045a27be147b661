#include <cstdio>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "common/cp932.h"
#include "text/layout.h"
#include "text/nxword.h"

namespace kova::cli {

namespace {
const char* const kUsage =
    "usage: kova text layout \"MARKUP\" [--width W] [--height H] [--size S] [--linespace L]\n"
    "\n"
    "Parses message markup and prints its layout: a line per page, per row and per glyph.\n"
    "Width and height 0 (the defaults) are unlimited; the font size is 12 unless given.";

int32_t IntOption(Args& args, std::string_view name, int32_t fallback) {
  const auto v = args.Option(name);
  if (!v) return fallback;
  try {
    size_t used = 0;
    const long n = std::stol(*v, &used);
    if (used == v->size() && n >= INT32_MIN && n <= INT32_MAX) return static_cast<int32_t>(n);
  } catch (const std::exception&) {
  }
  throw UsageError("--" + std::string(name) + " takes a whole number, not '" + *v + "'");
}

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

std::string Box(const TWdGlyph& g) {
  return std::to_string(g.AbsX()) + " " + std::to_string(g.AbsY()) + " " + std::to_string(g.width) +
         " " + std::to_string(g.height);
}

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
}  // namespace

int RunText(std::span<char* const> argv) {
  Args args(argv, kUsage);
  if (args.WantsHelp()) {
    std::printf("%s\n", kUsage);
    return 0;
  }
  const std::string sub = args.Next("subcommand (layout)");
  if (sub != "layout") throw UsageError("unknown subcommand: " + sub);
  TNxWord doc;
  doc.settings.width = IntOption(args, "width", 0);
  doc.settings.height = IntOption(args, "height", 0);
  doc.settings.fontSize = IntOption(args, "size", 12);
  doc.settings.lineSpacing = IntOption(args, "linespace", 0);
  const std::string markup = ArgToCp932(args.Next("MARKUP"), "the markup");
  args.Done();
  doc.SetText(markup);
  LayoutDocument(doc);
  Print(doc);
  return 0;
}

}  // namespace kova::cli
