// 'kova map compile' and 'kova map text' as an author runs them.
#include <gtest/gtest.h>

#include "scene/map_regions.h"
#include "testutil/run_kova.h"
#include "testutil/temp_dir.h"
#include "vfs/file_stream.h"

namespace kova {
namespace {

using test::RunKova;

// A source line holds a name, a shape and its numbers; a name containing a space is quoted. "map
// text" prints every name quoted, including one written bare in the source.
TEST(MapCli, CompilesAndPrintsRegions) {
  test::TempDir d;
  d.Write("doors.kmap", "door rect 0 0 9 9\n\"青 い\" poly 0 0 10 0 5 8\n");
  const auto compiled =
      RunKova({"map", "compile", (d / "doors.kmap").string(), (d / "doors.map").string()});
  ASSERT_EQ(compiled.code, 0) << compiled.err;
  EXPECT_EQ(ReadMapFile(ReadWholeFile(d / "doors.map"), "doors.map").size(), 2u);
  const auto text = RunKova({"map", "text", (d / "doors.map").string()});
  EXPECT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(text.out, "\"door\" rect 0 0 9 9\n\"青 い\" poly 0 0 10 0 5 8\n");

  // An unknown shape makes compile exit 1 with "file:line:" before the message. An unknown
  // subcommand exits 2.
  d.Write("bad.kmap", "door square 0 0 9 9\n");
  const auto bad = RunKova({"map", "compile", (d / "bad.kmap").string(), (d / "b.map").string()});
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("bad.kmap:1: rect, ellipse or poly expected"), std::string::npos)
      << bad.err;
  EXPECT_EQ(RunKova({"map", "frob"}).code, 2);
  // Four bytes are too short to read as a map; "map text" exits 1 and names the file.
  d.Write("cut.map", std::string("\x05\x00\x00\x00", 4));
  const auto cut = RunKova({"map", "text", (d / "cut.map").string()});
  EXPECT_EQ(cut.code, 1);
  EXPECT_NE(cut.err.find("cut.map"), std::string::npos) << cut.err;
}

}  // namespace
}  // namespace kova
