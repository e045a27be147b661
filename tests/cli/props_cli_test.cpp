// 'kova props' as a user runs it: the catalogue's table, and the Markdown page in docs/.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testutil/run_kova.h"
#include "testutil/temp_dir.h"

namespace kova {
namespace {

using test::RunKova;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::istringstream in(line);
  for (std::string cell; std::getline(in, cell, '\t');)
    cells.push_back(cell);
  return cells;
}

TEST(PropsCli, OneRowPerPropertyInCodeOrder) {
  const auto r = RunKova({"props"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 163u);  // the header and 162 properties
  EXPECT_EQ(lines[0], "code\tkey\tname\ttype\tread-only\tsettable");
  for (size_t i = 1; i < lines.size(); ++i) {
    const auto cells = Cells(lines[i]);
    ASSERT_EQ(cells.size(), 6u) << lines[i];
    EXPECT_EQ(cells[0], std::to_string(i - 1)) << lines[i];
  }
  // Plain, read-only (setting ignored), not settable (setting fails), and the type GetProp
  // gives where the accessors work with another one.
  for (const char* row :
       {"3\tleft\tPR_LEFT\tint\tno\tyes", "0\tname\tPR_NAME\tstr\tno\tyes",
        "78\tcaretx\tPR_CARETX\tint\tyes\tyes", "92\tappearx\tPR_APPEARX\tint\tno\tno",
        "32\tonplaying\tPR_ONPLAYING\tbool\tno\tyes",
        "161\tcaretheight\tPR_CARETHEIGHT\tint\tyes\tyes"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), row), lines.end()) << row;
}

// The keys of the table are the ones the page compiler takes: a component command naming every
// property by key compiles to the same page as one naming them by code.
TEST(PropsCli, KeysAreThoseOfPageSource) {
  const auto r = RunKova({"props"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string byKey = "BoxNew";
  std::string byCode = "BoxNew";
  const auto lines = Lines(r.out);
  for (size_t i = 1; i < lines.size(); ++i) {
    const auto cells = Cells(lines[i]);
    ASSERT_GE(cells.size(), 2u);
    byKey += " " + cells[1] + "={" + cells[0] + "}";
    byCode += " p" + cells[0] + "={" + cells[0] + "}";
  }
  test::TempDir dir;
  const auto a = dir.Write("a.kss", byKey + "\n");
  const auto b = dir.Write("b.kss", byCode + "\n");
  for (const auto& [src, out] : {std::pair{a, dir / "a.ksb"}, std::pair{b, dir / "b.ksb"}}) {
    const auto c = RunKova({"page", "compile", src.string(), "-o", out.string(), "--name", "p"});
    ASSERT_EQ(c.code, 0) << c.err;
  }
  EXPECT_EQ(test::ReadFileBytes(dir / "a.ksb"), test::ReadFileBytes(dir / "b.ksb"));
}

TEST(PropsCli, MarkdownIsTheSameTable) {
  const auto plain = RunKova({"props"});
  const auto md = RunKova({"props", "--markdown"});
  ASSERT_EQ(md.code, 0) << md.err;
  std::vector<std::string> rows;
  for (const auto& line : Lines(md.out))
    if (!line.empty() && line[0] == '|') rows.push_back(line);
  const auto tabbed = Lines(plain.out);
  ASSERT_EQ(rows.size(), tabbed.size() + 1);  // and the separator below the header
  EXPECT_EQ(rows[1], "|---|---|---|---|---|---|");
  rows.erase(rows.begin() + 1);
  // Every cell as the plain table has it, keys and names in code spans.
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto cells = Cells(tabbed[i]);
    ASSERT_EQ(cells.size(), 6u);
    std::string expected = "|";
    for (size_t c = 0; c < cells.size(); ++c)
      expected += " " + (i > 0 && (c == 1 || c == 2) ? "`" + cells[c] + "`" : cells[c]) + " |";
    EXPECT_EQ(rows[i], expected);
  }
  EXPECT_EQ(rows[4], "| 3 | `left` | `PR_LEFT` | int | no | yes |");
  EXPECT_EQ(RunKova({"props", "--frobnicate"}).code, 2);
}

// docs/properties.md is the command's output; regenerate it with
// `kova props --markdown > docs/properties.md` when the catalogue changes.
TEST(PropsCli, DocsPageIsUpToDate) {
  const auto md = RunKova({"props", "--markdown"});
  ASSERT_EQ(md.code, 0) << md.err;
  const Bytes doc =
      test::ReadFileBytes(std::filesystem::path(KOVA_SOURCE_PATH) / "docs" / "properties.md");
  EXPECT_EQ(std::string(doc.begin(), doc.end()), md.out)
      << "docs/properties.md is out of date: run kova props --markdown > docs/properties.md";
}

}  // namespace
}  // namespace kova
