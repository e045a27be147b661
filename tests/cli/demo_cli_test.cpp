// The demo title as `make demo` plays it without a display: built by `kova build`, played
// headless with the scripted input, it must play its opening film until a click skips it, reach
// the gallery, choose regions of the map image,
// flip with two transition types on the transition page and come back, read the story,
// save and load a game on its save screen, and show its effects page, so the demo keeps showing
// what the player can do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gfx/codecs.h"
#include "media/wav_file.h"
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

// Pixels of a screenshot in a rectangle whose colour (0xRRGGBB) satisfies `match`.
int CountPixels(const TDIBSurface& shot, int32_t left, int32_t top, int32_t right, int32_t bottom,
                const std::function<bool(uint32_t)>& match) {
  int n = 0;
  for (int32_t y = top; y < bottom; ++y)
    for (int32_t x = left; x < right; ++x)
      n += match(shot.NativeToRGB(shot.GetPixel(x, y)));
  return n;
}

// A flame's colour, alone or added to what lies below: red well above green, green not below
// blue (the fire palette runs from dark red through orange to pale yellow).
bool Flame(uint32_t rgb) {
  const uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
  return r > 150 && r > g + 40 && g >= b;
}

// The first row from the top of a rectangle with more than three flame pixels (bottom if none).
int32_t FlameTop(const TDIBSurface& shot, int32_t left, int32_t top, int32_t right,
                 int32_t bottom) {
  for (int32_t y = top; y < bottom; ++y)
    if (CountPixels(shot, left, y, right, y + 1, Flame) > 3) return y;
  return bottom;
}

// The widths of the roughly square blobs (width and height within 2 pixels: whole, round shapes)
// of one colour in a rectangle, four-connected.
std::vector<int32_t> RoundBlobWidths(const TDIBSurface& shot, int32_t left, int32_t top,
                                     int32_t right, int32_t bottom, uint32_t rgb) {
  const int32_t w = right - left, h = bottom - top;
  std::vector<bool> seen(static_cast<size_t>(w * h), false);
  const auto at = [&](int32_t x, int32_t y) {
    return x >= left && x < right && y >= top && y < bottom &&
           !seen[static_cast<size_t>((y - top) * w + x - left)] &&
           shot.NativeToRGB(shot.GetPixel(x, y)) == rgb;
  };
  std::vector<int32_t> widths;
  for (int32_t y = top; y < bottom; ++y)
    for (int32_t x = left; x < right; ++x) {
      if (!at(x, y)) continue;
      int32_t x0 = x, x1 = x, y0 = y, y1 = y;
      std::vector<std::pair<int32_t, int32_t>> stack = {{x, y}};
      seen[static_cast<size_t>((y - top) * w + x - left)] = true;
      while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        x0 = std::min(x0, px);
        x1 = std::max(x1, px);
        y0 = std::min(y0, py);
        y1 = std::max(y1, py);
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
          if (at(px + dx, py + dy)) {
            seen[static_cast<size_t>((py + dy - top) * w + px + dx - left)] = true;
            stack.emplace_back(px + dx, py + dy);
          }
      }
      if (std::abs((x1 - x0) - (y1 - y0)) <= 2) widths.push_back(x1 - x0 + 1);
    }
  return widths;
}

TEST(DemoTitle, PlaysThroughEveryPageAndBack) {
  const std::filesystem::path root(KOVA_SOURCE_PATH);
  test::TempDir d;
  const auto built = RunKova({"build", (root / "demo").string(), "-o", (d / "out").string()});
  ASSERT_EQ(built.code, 0) << built.err;
  const std::string saves = (d / "saves").string();
  const std::string input = (root / "scripts" / "demo-input.txt").string();
  std::vector<std::string> args = {
      "play",         (d / "out").string(), "--headless",   "--frames",
      "2092",         "--input",            input,          "--save-dir",
      saves,          "--audio-capture",    (d / "sound.wav").string(),
      "--speak",      "--speech-log",       (d / "speech.txt").string()};
  // F12 in the scripted input saves the story's second page here.
  setenv("XDG_PICTURES_DIR", (d / "pictures").c_str(), 1);
  // The frames looked at: the opening film before the hills rise, half way and during its fade,
  // the title screen with a panel hovered, the boxes page after the title screen's Start, back
  // on the boxes page, the story's second pass, the save screen after the save, the night passage
  // followed after it, the story after the load, a page button hovered, and last the effects
  // page: before and after the slider click, shortly after the click for sparks and once they
  // are gone. The opening takes the first 200 frames (its campfire burns at frame 90), the title
  // screen the next 52.
  const std::pair<int, const char*> dumps[] = {
      {291, "skipped.json"},  {808, "back.json"},    {1672, "vars.json"},   {1712, "saved.json"},
      {1792, "changed.json"}, {1832, "loaded.json"}, {2082, "effects.json"}};
  const std::pair<int, const char*> shots[] = {
      {5, "film-start.png"},    {60, "film.png"},         {90, "film-fire.png"},
      {128, "film-fade.png"},   {224, "title.png"},       {291, "boxes.png"},
      {477, "gallery.png"},     {500, "thumbnail.png"},   {1102, "story.png"},
      {1547, "settings.png"},
      {1712, "savescreen.png"}, {1792, "changed.png"},    {1832, "loaded.png"},
      {1847, "hop.png"},        {1912, "effects.png"},    {1982, "effects-up.png"},
      {2012, "sparks.png"},     {2082, "sparks-gone.png"}};
  for (const auto& [frame, file] : dumps)
    args.insert(args.end(), {"--dump-vars", std::to_string(frame) + ":" + (d / file).string()});
  for (const auto& [frame, file] : shots)
    args.insert(args.end(), {"--screenshot", std::to_string(frame) + ":" + (d / file).string()});
  const auto played = RunKova(args);
  ASSERT_EQ(played.code, 0) << played.err;
  EXPECT_EQ(played.err, "") << "the demo uses only what the player has";
  // The opening: the night sky of the film's background, hills that rise into it, a fade that is
  // neither night nor day; the click at frame 201 skips the 240-frame film at its 190th frame and
  // the boxes page follows.
  const auto pixel = [](const TDIBSurface& s, int32_t x, int32_t y) {
    return s.NativeToRGB(s.GetPixel(x, y));
  };
  const TDIBSurface filmStart = ReadPng(ReadWholeFile(d / "film-start.png"), "film-start.png");
  const TDIBSurface film = ReadPng(ReadWholeFile(d / "film.png"), "film.png");
  EXPECT_EQ(pixel(filmStart, 20, 200), 0x14183Cu) << "the background colour";
  EXPECT_EQ(pixel(filmStart, 100, 460), 0x14183Cu) << "the hills are still below the screen";
  EXPECT_EQ(pixel(film, 20, 200), 0x14183Cu);
  EXPECT_EQ(pixel(film, 100, 460), 0x28465Au) << "the near hill has risen";
  const TDIBSurface fade = ReadPng(ReadWholeFile(d / "film-fade.png"), "film-fade.png");
  const uint32_t mixed = pixel(fade, 20, 200);
  for (const int shift : {0, 8, 16}) {
    const uint32_t night = 0x14183Cu >> shift & 0xFF, day = 0x82BEF0u >> shift & 0xFF;
    EXPECT_GT(mixed >> shift & 0xFF, night) << std::hex << mixed;
    EXPECT_LT(mixed >> shift & 0xFF, day) << std::hex << mixed;
  }
  // Before the fade the campfire burns on the near hill (right of x 480, below the sun) and
  // embers (the spark picture's pale yellow core) rise above it.
  const TDIBSurface fire = ReadPng(ReadWholeFile(d / "film-fire.png"), "film-fire.png");
  EXPECT_GT(CountPixels(fire, 480, 200, 620, 470, Flame), 500);
  EXPECT_EQ(CountPixels(filmStart, 480, 200, 620, 470, Flame), 0) << "the hills not risen yet";
  EXPECT_GT(CountPixels(fire, 480, 190, 620, 310, [](uint32_t c) { return c == 0xFFFFA0u; }), 0);
  const std::string skipped = ReadText(d / "skipped.json");
  EXPECT_NE(skipped.find("\"opened\": true"), std::string::npos) << skipped;
  EXPECT_NE(skipped.find("\"openingFrame\": 190,"), std::string::npos) << skipped;
  // The title screen's preview menu: the hovered Effects panel shows its gold caption below the
  // menu, Continue (no save yet) its grey disabled panel; Start was chosen.
  const TDIBSurface title = ReadPng(ReadWholeFile(d / "title.png"), "title.png");
  EXPECT_GT(CountPixels(title, 170, 430, 470, 458, [](uint32_t c) { return c == 0xFFD25Au; }),
            200);
  EXPECT_EQ(pixel(title, 226, 208), 0x3C3C42u) << "the disabled Continue panel";
  EXPECT_NE(skipped.find("\"titleChoice\": \"start\""), std::string::npos) << skipped;
  const TDIBSurface boxes = ReadPng(ReadWholeFile(d / "boxes.png"), "boxes.png");
  EXPECT_EQ(pixel(boxes, 300, 20), 0x221430u) << "the boxes page's background";
  const std::string before = ReadText(d / "back.json");
  EXPECT_NE(before.find("\"chosen\": \"sun 3\""), std::string::npos) << before;
  EXPECT_NE(before.find("\"port\": \"Kova Synth\""), std::string::npos) << "the MIDI device box";
  EXPECT_NE(before.find("\"page\": \"boxes\""), std::string::npos) << before;
  // The cast list came from a TSV file into a table, and its age header sorted it.
  EXPECT_NE(before.find("\"castCount\": 5,"), std::string::npos) << before;
  EXPECT_NE(before.find("\"castOrder\": \"age\","), std::string::npos) << before;
  EXPECT_NE(before.find("\"castDown\": false,"), std::string::npos) << before;
  EXPECT_NE(before.find("\"lastWipe\": 36"), std::string::npos) << before;
  // The play-time clock's timer has ticked once a second since the boxes page opened, on every
  // page in between.
  EXPECT_NE(before.find("\"playSeconds\": 7,"), std::string::npos) << before;
  // The story was read page by page, its night link followed, the second row of its choice
  // menu chosen, both settings checked, and on the second pass Ctrl skipped the two pages read
  // before.
  const std::string text = ReadText(d / "vars.json");
  EXPECT_NE(text.find("\"page\": \"story\""), std::string::npos) << text;
  // Read aloud (--speak): the story's pages in order, the greeting with the name typed in.
  const std::string spoken = ReadText(d / "speech.txt");
  EXPECT_EQ(spoken.rfind("夜が明ける。……丘の上で、秋は空を見上げた。\n「ようこそ、", 0), 0u)
      << spoken;
  EXPECT_NE(spoken.find("星の下、灯りがゆれる。 物語は、まだ続く。\n"), std::string::npos) << spoken;
  // F12 on the story's second page: the same picture as the screenshot of that frame.
  const auto shotsTaken = std::filesystem::directory_iterator(d / "pictures" / "Kova");
  const std::vector<std::filesystem::directory_entry> taken(begin(shotsTaken), end(shotsTaken));
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(ReadWholeFile(taken.front().path()), ReadWholeFile(d / "story.png"));
  EXPECT_NE(text.find("\"storyEnd\": \"丘を下りる\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"storyPasses\": 1"), std::string::npos) << text;
  // The ending reached went into the status table of routes.
  EXPECT_NE(text.find("\"routesSeen\": 1,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"storySkipped\": 2"), std::string::npos) << text;
  EXPECT_NE(text.find("\"instantText\": true"), std::string::npos) << text;
  // The name typed into the story's field (composed, then committed) is the one it greets.
  EXPECT_NE(text.find("\"guestName\": \"ユキ\""), std::string::npos) << text;
  // The gallery shows the house with the sun lit under the pointer; then its camera button
  // keeps a thumbnail of the screen, the house's sky among it, below the button.
  const TDIBSurface shot = ReadPng(ReadWholeFile(d / "gallery.png"), "gallery.png");
  EXPECT_EQ(shot.NativeToRGB(shot.GetPixel(565, 95)), 0xFFFA78u);
  const auto sky = [](uint32_t c) { return c == 0x78AAE6u; };
  const TDIBSurface thumbnail = ReadPng(ReadWholeFile(d / "thumbnail.png"), "thumbnail.png");
  EXPECT_EQ(CountPixels(shot, 530, 300, 626, 372, sky), 0);
  EXPECT_GT(CountPixels(thumbnail, 530, 300, 626, 372, sky), 100);
  EXPECT_NE(before.find("\"shots\": 1\n"), std::string::npos) << before;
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
  // and the game time of the save's frame, 1701 x 16 ms), the other slots empty, and the start
  // count of this first run.
  const std::string saved = ReadText(d / "saved.json");
  EXPECT_NE(saved.find("\"savedCaptions\": [\"丘の上 3/3  1月1日 00:00:27\"]"), std::string::npos)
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
  // The unchosen page button under the pointer hops: its hover picture's white edge shows above
  // the line the buttons rest on (y 424), where only the hill shows while they rest.
  const TDIBSurface hop = ReadPng(ReadWholeFile(d / "hop.png"), "hop.png");
  int raised = 0, resting = 0;
  for (int32_t y = 416; y < 424; ++y) {
    raised += pixel(hop, 310, y) == 0xFFFFFFu;
    resting += pixel(day, 310, y) == 0xFFFFFFu;
  }
  EXPECT_GT(raised, 0);
  EXPECT_EQ(resting, 0);

  // The effects page. The click at x 191 on the power slider's bar (from x 38, 280 pixels long,
  // Min 0 and Max 255) set Power round(255 / 280 x 153);
  // one burst of sparks was made.
  const std::string effects = ReadText(d / "effects.json");
  EXPECT_NE(effects.find("\"page\": \"effects\""), std::string::npos) << effects;
  EXPECT_NE(effects.find("\"flamePower\": 139,"), std::string::npos) << effects;
  EXPECT_NE(effects.find("\"sparks\": 1\n"), std::string::npos) << effects;
  const TDIBSurface low = ReadPng(ReadWholeFile(d / "effects.png"), "effects.png");
  const TDIBSurface high = ReadPng(ReadWholeFile(d / "effects-up.png"), "effects-up.png");
  // The flames burn along the bottom of the title picture (16..336 x 24..124); after the slider
  // raised their Power they cover more of it and reach higher.
  const int lowFlame = CountPixels(low, 16, 12, 336, 124, Flame);
  const int highFlame = CountPixels(high, 16, 12, 336, 124, Flame);
  EXPECT_GT(lowFlame, 1000);
  EXPECT_GT(highFlame, lowFlame * 5 / 4);
  EXPECT_LT(FlameTop(high, 16, 12, 336, 124) + 15, FlameTop(low, 16, 12, 336, 124));
  // Snow: white flakes all over the page below the flames, above the page buttons.
  const auto white = [](uint32_t c) { return c == 0xFFFFFFu; };
  EXPECT_GT(CountPixels(low, 0, 140, 320, 410, white), 200);
  EXPECT_GT(CountPixels(low, 320, 140, 640, 410, white), 200);
  // The lake's wooden frame (0x8B5A2B) has a straight left edge at x 368; the wave shifts each
  // row by up to 6 pixels, so the edge found row by row spreads over most of 362..374. (A flake
  // over the edge moves it right by at most 3 pixels.)
  std::set<int32_t> edges;
  for (int32_t y = 28; y < 180; ++y)
    for (int32_t x = 356; x < 381; ++x)
      if (pixel(low, x, y) == 0x8B5A2Bu) {
        edges.insert(x);
        break;
      }
  ASSERT_FALSE(edges.empty());
  EXPECT_GE(*edges.rbegin() - *edges.begin(), 10);
  EXPECT_LE(*edges.begin(), 364);
  EXPECT_GE(*edges.rbegin(), 372);
  // Bubbles (0x6EBEFA) swell and shrink as they circle: whole ones of full size (16) and of
  // little more than half of it show at once.
  const std::vector<int32_t> bubbles = RoundBlobWidths(low, 360, 200, 488, 400, 0x6EBEFAu);
  ASSERT_FALSE(bubbles.empty());
  EXPECT_GE(*std::max_element(bubbles.begin(), bubbles.end()), 14);
  EXPECT_LE(*std::min_element(bubbles.begin(), bubbles.end()), 11);
  // The stars of the motion film fall in their own panel.
  EXPECT_GT(CountPixels(low, 496, 200, 624, 400, [](uint32_t c) { return c == 0xFF82DCu; }), 100);
  // Sparks (their pale yellow core) burst around the click at (170, 320) only after it, and are
  // gone a second later.
  const auto spark = [](uint32_t c) { return c == 0xFFFFA0u; };
  const TDIBSurface burst = ReadPng(ReadWholeFile(d / "sparks.png"), "sparks.png");
  const TDIBSurface gone = ReadPng(ReadWholeFile(d / "sparks-gone.png"), "sparks-gone.png");
  EXPECT_EQ(CountPixels(high, 16, 200, 336, 400, spark), 0);
  EXPECT_GT(CountPixels(burst, 130, 280, 210, 360, spark), 50);
  EXPECT_EQ(CountPixels(burst, 16, 200, 336, 400, spark),
            CountPixels(burst, 130, 280, 210, 360, spark))
      << "every spark near the click";
  EXPECT_EQ(CountPixels(gone, 16, 200, 336, 400, spark), 0);

  // Without a click the opening plays to its last frame (239), and its end lets the demo go on to
  // the title screen, which waits for a choice.
  const auto unskipped =
      RunKova({"play", (d / "out").string(), "--headless", "--frames", "300", "--save-dir",
               (d / "saves2").string(), "--dump-vars", (d / "ended.json").string()});
  ASSERT_EQ(unskipped.code, 0) << unskipped.err;
  const std::string ended = ReadText(d / "ended.json");
  EXPECT_NE(ended.find("\"openingFrame\": 239,"), std::string::npos) << ended;
  EXPECT_NE(ended.find("\"titleChoice\": \"\""), std::string::npos) << ended;

  // The start count lives in the status data: a second run from the same save folder counts 2.
  const auto again = RunKova({"play", (d / "out").string(), "--headless", "--frames", "5",
                              "--save-dir", saves, "--dump-vars", (d / "again.json").string()});
  ASSERT_EQ(again.code, 0) << again.err;
  const std::string second = ReadText(d / "again.json");
  EXPECT_NE(second.find("\"visits\": 2,"), std::string::npos) << second;
  EXPECT_NE(second.find("\"routesSeen\": 1,"), std::string::npos) << "a status table lasts";
  // The sound: every sample of the run's game time was taken; the red box's click sounds when
  // it is clicked (frames 297 and 312), the boxes page's MIDI music plays before the gallery is
  // chosen (407) and has faded out on the gallery, which has no sound of its own.
  const Bytes wav = ReadWholeFile(d / "sound.wav");
  const WavInfo info = ReadWavInfo(wav, "sound.wav");
  ASSERT_EQ(info.dataSize, size_t{2092} * 16 * 441 / 10 * 4);
  const auto peak = [&](int from, int to) {
    int best = 0;
    for (size_t i = size_t(from * 16 * 44.1) * 2; i < size_t(to * 16 * 44.1) * 2; ++i) {
      const size_t at = info.dataOffset + i * 2;
      const auto v = static_cast<int16_t>(wav[at] | wav[at + 1] << 8);
      best = std::max(best, std::abs(int{v}));
    }
    return best;
  };
  EXPECT_GT(peak(297, 322), 15000) << "the clicks";
  EXPECT_GT(peak(382, 407), 3000) << "the music, faded in";
  // The MIDI music fades out on the gallery: the synthesizer's dither as its last notes die
  // away, then exact silence.
  EXPECT_LE(peak(502, 612), 2) << "the music faded out on the gallery";
  EXPECT_EQ(peak(622, 732), 0) << "the synthesizer at rest";
  EXPECT_GT(peak(1942, 2082), 1500) << "the effects page's Ogg ambience";

}

}  // namespace
}  // namespace kova
