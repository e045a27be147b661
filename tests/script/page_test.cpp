#include <gtest/gtest.h>

#include "script/page.h"
#include "script/page_builder.h"

namespace kova {
namespace {

using test::E;
using test::PageBuilder;
using test::S;

// What follows the stated commands is not part of them: the page loads and keeps it only so
// that it writes back byte for byte.
TEST(Page, BytesAfterTheLastCommandAreKeptButNotRead) {
  PageBuilder b("p.ksb");
  b.Add("Label", {S("top")}).Add("Calc", {E("1 + 1")});
  const Bytes plain = b.Build();
  const CommandFactory commands = test::ScriptCommands();
  for (const Bytes& extra : {Bytes{}, Bytes{0}, Bytes{0x0E, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}) {
    SCOPED_TRACE(extra.size());
    Bytes file = plain;
    file.insert(file.end(), extra.begin(), extra.end());
    TPage page("p.ksb");
    ASSERT_NO_THROW(page.Load(file, commands));
    EXPECT_EQ(page.Count(), 2);
    EXPECT_EQ(page.FindLabel("top"), 0);
    EXPECT_EQ(page.TrailingBytes(), extra);
    EXPECT_EQ(page.Save(), file);
  }
}

TEST(Page, TooOldPagesAskForARebuild) {
  PageBuilder b("old.ksb", 102);
  b.Add("Calc", {E("1")});
  TPage page("old.ksb");
  try {
    page.Load(b.Build(), CommandFactory());
    FAIL() << "a page of version 102 loaded";
  } catch (const PageTooOldError& e) {
    EXPECT_EQ(std::string(e.what()), "old.ksb\nリビルドしてください");
  }
}

}  // namespace
}  // namespace kova
