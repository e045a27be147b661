// 'kova text layout' and 'kova text render' as an author runs them.
#include <gtest/gtest.h>

#include "gfx/codecs.h"
#include "testutil/run_kova.h"
#include "testutil/temp_dir.h"
#include "vfs/file_stream.h"

namespace kova {
namespace {

using test::RunKova;

// The expected dump nests pages, rows and items. Each page line gives its width and height (two
// 10-pixel glyphs make 20), each row its position and size, and each item its kind, text and box;
// BR and IMG entries have zero size. The text after BR lands on page 1: a second 10-pixel row
// after a line space of 2 would end at 22, past the 15-pixel height.
TEST(TextCli, PrintsPagesRowsAndGlyphs) {
  const auto r = RunKova({"text", "layout", "あい<BR>う<IMG SRC=x>", "--size", "10", "--height",
                          "15", "--linespace=2"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "page 0 20 10\n"
            "  row 0 0 0 20 10\n"
            "    char \"あ\" 0 0 10 10\n"
            "    char \"い\" 10 0 10 10\n"
            "    br 20 0 0 0\n"
            "page 1 20 10\n"
            "  row 0 0 0 10 10\n"
            "    char \"う\" 0 0 10 10\n"
            "    img \"x\" 10 0 0 0\n");
}

TEST(TextCli, Errors) {
  const auto bad = RunKova({"text", "layout", "<A>x</A>"});
  EXPECT_EQ(bad.code, 1);
  // The message is matched as a substring, so extra context in stderr does not fail the test.
  EXPECT_NE(bad.err.find("<A>タグにHREF値がありません"), std::string::npos) << bad.err;
  // Exit code 2 marks a bad command line (missing text, unknown subcommand, non-numeric option
  // value). Code 1 marks a failure on a well-formed command, such as the anchor tag above.
  EXPECT_EQ(RunKova({"text", "layout"}).code, 2);
  EXPECT_EQ(RunKova({"text", "frob", "x"}).code, 2);
  const auto width = RunKova({"text", "layout", "x", "--width", "wide"});
  EXPECT_EQ(width.code, 2);
  EXPECT_NE(width.err.find("--width"), std::string::npos) << width.err;
}

TEST(TextCli, RendersAPageAsTheBoxDrawsIt) {
  test::TempDir d;
  const std::string out = (d / "page.png").string();
  // Two pages of 24-pixel rows in a box 48 high: the second page is "う".
  const auto r = RunKova({"text", "render", "あい<BR>\xe3\x81\x86<CLEAR>え", "--width", "100",
                          "--height", "48", "--size", "24", "--page", "1", "-o", out});
  ASSERT_EQ(r.code, 0) << r.err;
  // The PNG written by -o is decoded so pixels can be checked; its size must match --width and
  // --height.
  const TDIBSurface shot = ReadPng(ReadWholeFile(out), "page.png");
  EXPECT_EQ(shot.Width(), 100);
  EXPECT_EQ(shot.Height(), 48);
  int ink = 0;
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 100; ++x) ink += shot.NativeToRGB(shot.GetPixel(x, y)) == 0;
  EXPECT_GT(ink, 10);  // black text on white
  // Page 1 holds only "う", which starts at x 0 and is 24 pixels wide, so column 60 must stay white
  // on every row.
  for (int32_t y = 0; y < 48; ++y)  // nothing right of the one character
    EXPECT_EQ(shot.NativeToRGB(shot.GetPixel(60, y)), 0xFFFFFFu);

  // Input "x" has only page 0, so asking for page 3 fails with code 1 and names the page in the
  // error.
  const auto missing = RunKova({"text", "render", "x", "--page", "3", "-o", out});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("page 3"), std::string::npos) << missing.err;
  EXPECT_EQ(RunKova({"text", "render", "x"}).code, 2);  // no -o
}

}  // namespace
}  // namespace kova
