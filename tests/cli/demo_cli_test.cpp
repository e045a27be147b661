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
      RunKova({"play", (d / "out").string(), "--headless", "--frames", "1420", "--input",
               (root / "scripts" / "demo-input.txt").string(), "--dump-vars",
               "556:" + (d / "back.json").string(), "--dump-vars", (d / "vars.json").string(),
               "--screenshot", "225:" + (d / "gallery.png").string(), "--screenshot",
               "850:" + (d / "story.png").string(), "--screenshot",
               "1295:" + (d / "settings.png").string()});
  ASSERT_EQ(played.code, 0) << played.err;
  EXPECT_EQ(played.err, "") << "the demo uses only what the player has";
  const Bytes back = ReadWholeFile(d / "back.json");
  const std::string before(back.begin(), back.end());
  EXPECT_NE(before.find("\"chosen\": \"sun 3\""), std::string::npos) << before;
  EXPECT_NE(before.find("\"page\": \"boxes\""), std::string::npos) << before;
  EXPECT_NE(before.find("\"lastWipe\": 36"), std::string::npos) << before;
  // The story was read page by page, its night link followed, the second row of its choice
  // menu chosen, both settings checked, and on the second pass Ctrl skipped the two pages read
  // before.
  const Bytes vars = ReadWholeFile(d / "vars.json");
  const std::string text(vars.begin(), vars.end());
  EXPECT_NE(text.find("\"page\": \"story\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"storyEnd\": \"丘を下りる\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"storyPasses\": 1"), std::string::npos) << text;
  EXPECT_NE(text.find("\"storySkipped\": 2"), std::string::npos) << text;
  EXPECT_NE(text.find("\"instantText\": true"), std::string::npos) << text;
  // The gallery shows the house with the sun lit under the pointer.
  const TDIBSurface shot = ReadPng(ReadWholeFile(d / "gallery.png"), "gallery.png");
  EXPECT_EQ(shot.NativeToRGB(shot.GetPixel(565, 95)), 0xFFFA78u);
  // The story's second page greets in outlined gold letters inside the text panel.
  const TDIBSurface story = ReadPng(ReadWholeFile(d / "story.png"), "story.png");
  int gold = 0, outline = 0;
  for (int32_t y = 300; y < 416; ++y)
    for (int32_t x = 16; x < 624; ++x) {
      const uint32_t rgb = story.NativeToRGB(story.GetPixel(x, y));
      gold += rgb == 0xFFD040u;
      outline += rgb == 0x803000u;
    }
  EXPECT_GT(gold, 0);
  EXPECT_GT(outline, 0);
  // The settings menu shows its check marks left of the rows: gold (0xE6C878), white on the
  // hovered row.
  const TDIBSurface settings = ReadPng(ReadWholeFile(d / "settings.png"), "settings.png");
  int checks = 0;
  for (int32_t y = 70; y < 130; ++y)
    for (int32_t x = 66; x < 100; ++x)
      checks += settings.NativeToRGB(settings.GetPixel(x, y)) == 0xE6C878u;
  EXPECT_GT(checks, 20);
}

}  // namespace
}  // namespace kova
