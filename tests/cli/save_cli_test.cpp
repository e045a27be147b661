// 'kova save list|dump|status' on a save.dat a title wrote, and 'kova play --save-dir'.
#include <gtest/gtest.h>

#include "testutil/run_kova.h"
#include "testutil/temp_dir.h"

namespace kova {
namespace {

using test::RunKova;

// Saves slot 2 while a call waits in a sub page, then slot 0 with a resume page; marks a
// status variable.
struct SavedTitle {
  // Holds the sources, the built title and the save folder for as long as the fixture lives.
  test::TempDir d;
  std::string saves;

  // Builds src into out and plays it for five frames. main increases runs once and calls sub with
  // one argument. sub saves slot 2 and then slot 0 while that call is still open, so both saves
  // hold a call stack.
  SavedTitle() {
    d.Write("src/kova.kps",
            "title = \"T\"\nscreen = 64 48\nstart = \"main.ksb\"\nvar int runs = 0\n");
    d.Write("src/main.kss",
            "Calc expr={runs = runs + 1}\n"
            "Call page=\"sub.ksb\" index=0 args=({\"引数\"})\n");
    d.Write("src/sub.kss",
            "GameSave slot={2} page=\"\" position=0 caption={\"二番\"}\n"
            "GameSave slot={0} page=\"main.ksb\" position=1 caption={\"zero\"}\n"
            "Wait\n");
    saves = (d / "saves").string();
    EXPECT_EQ(RunKova({"build", (d / "src").string(), "-o", (d / "out").string()}).code, 0);
    const auto played = RunKova({"play", (d / "out").string(), "--headless", "--frames", "5",
                                 "--save-dir", saves});
    EXPECT_EQ(played.code, 0) << played.err;
  }
  std::string File() const { return saves + "/save.dat"; }
};

TEST(SaveCli, ListsDumpsAndShowsTheStatus) {
  SavedTitle t;
  EXPECT_FALSE(std::filesystem::exists(t.d / "out" / "save.dat")) << "--save-dir moves it";
  const auto list = RunKova({"save", "list", t.File()});
  ASSERT_EQ(list.code, 0) << list.err;
  // Prints one tab-separated line per slot, in the order the slots were saved, with the caption
  // last.
  EXPECT_EQ(list.out, "2\t134\t二番\n0\t134\tzero\n");

  const auto dump = RunKova({"save", "dump", t.File(), "--slot", "0"});
  ASSERT_EQ(dump.code, 0) << dump.err;
  // Slot 0 carries the resume page and position from its GameSave, plus the call stack: the sub
  // page with its argument, and the main page it returns to.
  for (const char* part : {"\"caption\": \"zero\"", "\"resumePage\": \"main.ksb\"",
                           "\"resumePosition\": 1", "\"page\": \"sub.ksb\"", "\"index\": 2",
                           "\"args\": [\"引数\"]", "{\"page\": \"main.ksb\", \"index\": 2"})
    EXPECT_NE(dump.out.find(part), std::string::npos) << part << "\n" << dump.out;

  const auto status = RunKova({"save", "status", t.File()});
  ASSERT_EQ(status.code, 0) << status.err;
  EXPECT_NE(status.out.find("\"version\": 103"), std::string::npos) << status.out;
  // runs is 1 because the title was played once.
  EXPECT_NE(status.out.find("\"runs\": 1"), std::string::npos) << status.out;
}

TEST(SaveCli, Errors) {
  SavedTitle t;
  // A missing slot or a missing file exits with 1. A missing or negative --slot and an unknown or
  // absent subcommand are usage errors that exit with 2.
  const auto missing = RunKova({"save", "dump", t.File(), "--slot", "7"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("slot 7"), std::string::npos) << missing.err;
  EXPECT_EQ(RunKova({"save", "list", (t.d / "none.dat").string()}).code, 1);
  EXPECT_EQ(RunKova({"save", "dump", t.File()}).code, 2);
  EXPECT_EQ(RunKova({"save", "dump", t.File(), "--slot", "-1"}).code, 2);
  EXPECT_EQ(RunKova({"save", "frob", t.File()}).code, 2);
  EXPECT_EQ(RunKova({"save"}).code, 2);
}

}  // namespace
}  // namespace kova
