// 'kova text layout' as an author runs it.
#include <gtest/gtest.h>

#include "testutil/run_kova.h"

namespace kova {
namespace {

using test::RunKova;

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
  EXPECT_NE(bad.err.find("<A>タグにHREF値がありません"), std::string::npos) << bad.err;
  EXPECT_EQ(RunKova({"text", "layout"}).code, 2);
  EXPECT_EQ(RunKova({"text", "frob", "x"}).code, 2);
  const auto width = RunKova({"text", "layout", "x", "--width", "wide"});
  EXPECT_EQ(width.code, 2);
  EXPECT_NE(width.err.find("--width"), std::string::npos) << width.err;
}

}  // namespace
}  // namespace kova
