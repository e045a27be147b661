// The demo title as `make demo` plays it without a display: built by `kova build`, played
// headless with the scripted input, it must reach the gallery, choose regions of the map image,
// flip with two transition types on the transition page and come back, so the demo keeps
// showing what the player can do.
#include <gtest/gtest.h>

#include <filesystem>

#include "gfx/codecs.h"
#include "testutil/run_kova.h"
#include "testutil/temp_dir.h"
#include "vfs/file_stream.h"

namespace kova {
namespace {

using test::RunKova;

TEST(DemoTitle, PlaysThroughEveryPageAndBack) {
  const std::filesystem::path root(KOVA_SOURCE_PATH);
  test::TempDir d;
  const auto built = RunKova({"build", (root / "demo").string(), "-o", (d / "out").string()});
  ASSERT_EQ(built.code, 0) << built.err;
  const auto played =
      RunKova({"play", (d / "out").string(), "--headless", "--frames", "560", "--input",
               (root / "scripts" / "demo-input.txt").string(), "--dump-vars",
               (d / "vars.json").string(), "--screenshot", "225:" + (d / "gallery.png").string()});
  ASSERT_EQ(played.code, 0) << played.err;
  EXPECT_EQ(played.err, "") << "the demo uses only what the player has";
  const Bytes vars = ReadWholeFile(d / "vars.json");
  const std::string text(vars.begin(), vars.end());
  EXPECT_NE(text.find("\"chosen\": \"sun 3\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"page\": \"boxes\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"lastWipe\": 36"), std::string::npos) << text;
  // The gallery shows the house with the sun lit under the pointer.
  const TDIBSurface shot = ReadPng(ReadWholeFile(d / "gallery.png"), "gallery.png");
  EXPECT_EQ(shot.NativeToRGB(shot.GetPixel(565, 95)), 0xFFFA78u);
}

}  // namespace
}  // namespace kova
