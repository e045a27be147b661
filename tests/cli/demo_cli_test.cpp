// The demo title as `make demo` plays it without a display: built by `kova build`, played
// headless with the scripted input, it must reach the gallery, choose regions of the map image,
// flip with two transition types on the transition page and come back, read the story, and
// save and load a game on its save screen, so the demo keeps showing what the player can do.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "gfx/codecs.h"
#include "testutil/run_kova.h"
#include "testutil/temp_dir.h"
#include "vfs/file_stream.h"

namespace kova {
namespace {

using test::RunKova;

std::string ReadText(const std::filesystem::path& file) {
  const Bytes bytes = ReadWholeFile(file);
  return std::string(bytes.begin(), bytes.end());
}

// Pixels of a screenshot in a rectangle whose three channels are all above 200 (white text
// drawn through a panel's alpha is not quite white).
int BrightPixels(const TDIBSurface& shot, int32_t left, int32_t top, int32_t right,
                 int32_t bottom) {
  int n = 0;
  for (int32_t y = top; y < bottom; ++y)
    for (int32_t x = left; x < right; ++x) {
      const uint32_t rgb = shot.NativeToRGB(shot.GetPixel(x, y));
      n += (rgb >> 16 & 0xFF) > 200 && (rgb >> 8 & 0xFF) > 200 && (rgb & 0xFF) > 200;
    }
  return n;
}

TEST(DemoTitle, PlaysThroughEveryPageAndBack) {
  const std::filesystem::path root(KOVA_SOURCE_PATH);
  test::TempDir d;
  const auto built = RunKova({"build", (root / "demo").string(), "-o", (d / "out").string()});
  ASSERT_EQ(built.code, 0) << built.err;
  const std::string saves = (d / "saves").string();
  const std::string input = (root / "scripts" / "demo-input.txt").string();
  std::vector<std::string> args = {
      "play", (d / "out").string(), "--headless", "--frames", "1600", "--input",
      input,  "--save-dir",         saves};
  // The frames looked at: back on the boxes page, the story's second pass, the save screen after
  // the save, the night passage followed after it, and the story after the load.
  const std::pair<int, const char*> dumps[] = {{556, "back.json"},
                                               {1420, "vars.json"},
                                               {1460, "saved.json"},
                                               {1540, "changed.json"},
                                               {1580, "loaded.json"}};
  const std::pair<int, const char*> shots[] = {{225, "gallery.png"},   {850, "story.png"},
                                               {1295, "settings.png"}, {1460, "savescreen.png"},
                                               {1540, "changed.png"},  {1580, "loaded.png"}};
  for (const auto& [frame, file] : dumps)
    args.insert(args.end(), {"--dump-vars", std::to_string(frame) + ":" + (d / file).string()});
  for (const auto& [frame, file] : shots)
    args.insert(args.end(), {"--screenshot", std::to_string(frame) + ":" + (d / file).string()});
  const auto played = RunKova(args);
  ASSERT_EQ(played.code, 0) << played.err;
  EXPECT_EQ(played.err, "") << "the demo uses only what the player has";
  const std::string before = ReadText(d / "back.json");
  EXPECT_NE(before.find("\"chosen\": \"sun 3\""), std::string::npos) << before;
  EXPECT_NE(before.find("\"page\": \"boxes\""), std::string::npos) << before;
  EXPECT_NE(before.find("\"lastWipe\": 36"), std::string::npos) << before;
  // The story was read page by page, its night link followed, the second row of its choice
  // menu chosen, both settings checked, and on the second pass Ctrl skipped the two pages read
  // before.
  const std::string text = ReadText(d / "vars.json");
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

  // The save screen lists slot 1 with the caption of the save made there (the passage, its page
  // and the game time of the save's frame, 1449 x 16 ms), the other slots empty, and the start
  // count of this first run.
  const std::string saved = ReadText(d / "saved.json");
  EXPECT_NE(saved.find("\"savedCaptions\": [\"丘の上 3/3  1月1日 00:00:23\"]"), std::string::npos)
      << saved;
  EXPECT_NE(saved.find("\"savedSlots\": [1]"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"visits\": 1,"), std::string::npos) << saved;
  // On screen: the caption fills row 1, while rows 2 and 3 only say "空き" after their number;
  // the rows' buttons show their yellow arrows.
  const TDIBSurface screen = ReadPng(ReadWholeFile(d / "savescreen.png"), "savescreen.png");
  const int row1 = BrightPixels(screen, 136, 116, 396, 164);
  for (const int32_t top : {172, 228}) {
    const int empty = BrightPixels(screen, 136, top, 396, top + 48);
    EXPECT_GT(empty, 0) << top;
    EXPECT_GT(row1, 3 * empty) << top;
  }
  EXPECT_EQ(screen.NativeToRGB(screen.GetPixel(424, 130)), 0xFFF0A0u);
  // After the save the night link was followed; the load brings the day hill back, with the
  // variables of the save, and the save screen closes.
  const std::string changed = ReadText(d / "changed.json");
  EXPECT_NE(changed.find("\"storyPart\": 1,"), std::string::npos) << changed;
  EXPECT_NE(changed.find("\"storyEnd\": \"night\""), std::string::npos) << changed;
  const std::string loaded = ReadText(d / "loaded.json");
  EXPECT_NE(loaded.find("\"storyPart\": 0,"), std::string::npos) << loaded;
  EXPECT_NE(loaded.find("\"storyEnd\": \"丘を下りる\""), std::string::npos) << loaded;
  EXPECT_NE(loaded.find("\"visits\": 1,"), std::string::npos) << loaded;
  const TDIBSurface night = ReadPng(ReadWholeFile(d / "changed.png"), "changed.png");
  const TDIBSurface day = ReadPng(ReadWholeFile(d / "loaded.png"), "loaded.png");
  EXPECT_EQ(night.NativeToRGB(night.GetPixel(300, 20)), 0x14183Cu) << "the night sky";
  EXPECT_EQ(day.NativeToRGB(day.GetPixel(300, 200)), 0x82BEF0u) << "the day sky, no save screen";

  // The start count lives in the status data: a second run from the same save folder counts 2.
  const auto again = RunKova({"play", (d / "out").string(), "--headless", "--frames", "5",
                              "--save-dir", saves, "--dump-vars", (d / "again.json").string()});
  ASSERT_EQ(again.code, 0) << again.err;
  const std::string second = ReadText(d / "again.json");
  EXPECT_NE(second.find("\"visits\": 2,"), std::string::npos) << second;
}

}  // namespace
}  // namespace kova
