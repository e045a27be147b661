// Titles with pictures, buttons and tiles written in the source form and .vel pictures made
// here, played headless with scripted input; screenshots, the event log and the variables are
// the result.
#include <gtest/gtest.h>

#include <sstream>

#include "app/play_title.h"
#include "scene/pictures.h"

namespace kova {
namespace {

const char* kLoop =
    "VarNew name=\"handled\" type=int init={0} scope=global\n"
    "Label name=\"loop\"\n"
    "DoEvent\n"
    "Jump index=:loop cond={TRUE}\n";

struct Title {
  test::TempDir dir;
  explicit Title(const std::string& main) {
    dir.Write("src/kova.kps", "title = \"T\"\nscreen = 320 240\nstart = \"main.ksb\"\n");
    dir.Write("src/main.kss", main + kLoop);
    dir.Write("src/h.kss", "Calc expr={handled = handled + 1}\n");
  }
  void Picture(const std::string& name, const Bytes& vel) const { dir.Write("src/" + name, vel); }
  test::TitleResult Play(int64_t frames, const std::vector<int64_t>& shots,
                         const std::string& input = {}) const {
    test::TitleResult r = test::PlaySourceTitle(dir, frames, input, test::kEventLog, shots);
    EXPECT_EQ(r.code, 0);
    return r;
  }
};

uint32_t Pixel(const test::TitleResult& r, int64_t frame, int x, int y) {
  const auto it = r.screenshots.find(frame);
  if (it == r.screenshots.end()) {
    ADD_FAILURE() << "no screenshot after frame " << frame;
    return 0xFFFFFFFF;
  }
  return it->second.GetPixel(x, y) & 0xFFFFFF;
}

// A grey 0x808080 square at one place per opacity over a 0x202020 background; a darkened one,
// a zoomed and mirrored one.
TEST(PictureTitles, OpacityBrightnessZoomAndFlips) {
  Title t(
      // Same priority: drawn in name order, so the background sorts first.
      "BoxNew name={\"0bg\"} parent={\"\"} left={0} top={0} width={320} height={240} "
      "color={2105376}\n"
      "ImgNew name={\"a0\"} parent={\"\"} source={\"g.vel\"} left={0} top={0} alpha={0}\n"
      "ImgNew name={\"a1\"} parent={\"\"} source={\"g.vel\"} left={10} top={0} alpha={128}\n"
      "ImgNew name={\"a2\"} parent={\"\"} source={\"g.vel\"} left={20} top={0} alpha={255}\n"
      "ImgNew name={\"a3\"} parent={\"\"} source={\"g.vel\"} left={30} top={0} alpha={384}\n"
      "ImgNew name={\"a4\"} parent={\"\"} source={\"g.vel\"} left={40} top={0} alpha={512}\n"
      "ImgNew name={\"dark\"} parent={\"\"} source={\"g.vel\"} left={50} top={0} "
      "brightness={-64}\n"
      "ImgNew name={\"z\"} parent={\"\"} source={\"rg.vel\"} left={0} top={20} zoomx={512} "
      "zoomy={512} fliph={TRUE}\n");
  t.Picture("g.vel", test::MakeVel(8, 8, {100}, 0x808080));
  // Red left column, green elsewhere.
  t.Picture("rg.vel", test::MakeVel(4, 2, {100}, 0x00FF00, [](TVellFrame& f, int) {
              f.picture.FillRect({0, 0, 1, 2}, 0xFF0000);
            }));
  const test::TitleResult r = t.Play(4, {3});
  EXPECT_EQ(Pixel(r, 3, 2, 2), 0x202020u);  // 0: nothing
  const uint32_t half = Pixel(r, 3, 12, 2);
  EXPECT_NEAR(static_cast<int>(half & 255), 0x50, 1);
  EXPECT_EQ(Pixel(r, 3, 22, 2), 0x808080u);
  EXPECT_EQ(Pixel(r, 3, 32, 2), 0x606060u);  // 0x20 + 0x80 * 128 / 256
  EXPECT_EQ(Pixel(r, 3, 42, 2), 0x202020u);  // 512: nothing
  EXPECT_EQ(Pixel(r, 3, 52, 2), 0x404040u);
  // Zoomed twice and mirrored around its anchor (0, 0): it covers x -7..0, y 20..23, so only
  // its last column shows at x 0: the red one.
  EXPECT_EQ(Pixel(r, 3, 0, 20), 0xFF0000u);
  EXPECT_EQ(Pixel(r, 3, 0, 23), 0xFF0000u);
  EXPECT_EQ(Pixel(r, 3, 1, 20), 0x202020u);
}

// Frames of 100 and 200 ms repeated, at 16 ms steps: frame 0 shows for seven updates (the
// seventh ends it at -12 ms), frame 1 then starts afresh (two frames carry no overshoot).
TEST(PictureTitles, AnimationAtSixteenMillisecondSteps) {
  Title t("ImgNew name={\"p\"} parent={\"\"} source={\"a.vel\"} repeat={TRUE}\n");
  t.Picture("a.vel", test::NumberedVel(4, 4, {100, 200}));
  std::vector<int64_t> shots;
  for (int64_t f = 1; f <= 24; ++f)
    shots.push_back(f);
  const test::TitleResult r = t.Play(25, shots);
  std::string seen;
  for (int64_t f = 1; f <= 24; ++f)
    seen += Pixel(r, f, 1, 1) == 0x100000u ? '0' : Pixel(r, f, 1, 1) == 0x200000u ? '1' : '?';
  // Created in frame 1, whose update already counts 16 ms.
  EXPECT_EQ(seen, "000000111111111111100000") << seen;
}

TEST(PictureTitles, PlayEndIsPostedWhenTheLastFrameEndsAndWaitsForTheDelay) {
  Title t(
      "ImgNew name={\"p\"} parent={\"\"} source={\"a.vel\"} onplayend={\"h.kss\"}\n"
      "ImgNew name={\"w\"} parent={\"\"} source={\"a.vel\"} onplayend={\"h.kss\"} "
      "delay={50}\n"
      "ImgNew name={\"s\"} parent={\"\"} source={\"a.vel\"} autoscrap={TRUE}\n");
  t.Picture("a.vel", test::NumberedVel(4, 4, {16, 16}));
  const test::TitleResult r = t.Play(12, {});
  const std::vector<int64_t> plain = test::PostFrames(r.events, "p", 43);
  const std::vector<int64_t> waited = test::PostFrames(r.events, "w", 43);
  ASSERT_GE(plain.size(), 2u) << r.events;
  ASSERT_FALSE(waited.empty()) << r.events;
  // 16 + 16 ms: posted in the second update; again once the handler has run.
  EXPECT_EQ(plain[0], 2) << r.events;
  // The last frame waits 50 ms more: 16 + 50 = 66 ms, the fifth update after the first.
  EXPECT_EQ(waited[0], plain[0] + 4) << r.events;
  EXPECT_NE(r.vars.find("\"handled\""), std::string::npos);
  EXPECT_EQ(test::PostFrames(r.events, "s", 43).size(), 0u);
}

// Normal, hover and pressed pictures of one colour each.
TEST(PictureTitles, ButtonStatesAndClicks) {
  Title t(
      "Button name={\"b\"} parent={\"\"} source={\"n.vel\"} hoversource={\"o.vel\"} "
      "pressedsource={\"p.vel\"} onnotify={\"h.kss\"} left={0} top={0}\n");
  t.Picture("n.vel", test::MakeVel(20, 20, {100}, 0x0000AA));
  t.Picture("o.vel", test::MakeVel(20, 20, {100}, 0x00AA00));
  t.Picture("p.vel", test::MakeVel(20, 20, {100}, 0xAA0000));
  // A press, off, release: no click. A press, off, back on, release: a click.
  const test::TitleResult r =
      t.Play(14, {1, 2, 3, 4, 5, 10, 11},
             "2 move 10 10\n3 ldown\n4 move 200 200\n5 lup\n"
             "7 move 10 10\n8 ldown\n9 move 200 200\n10 move 10 10\n11 lup\n");
  EXPECT_EQ(Pixel(r, 1, 5, 5), 0x0000AAu);
  EXPECT_EQ(Pixel(r, 2, 5, 5), 0x00AA00u);   // hover
  EXPECT_EQ(Pixel(r, 3, 5, 5), 0xAA0000u);   // pressed
  EXPECT_EQ(Pixel(r, 4, 5, 5), 0x0000AAu);   // held but off it
  EXPECT_EQ(Pixel(r, 10, 5, 5), 0xAA0000u);  // back on it
  EXPECT_EQ(test::PostFrames(r.events, "b", 33), std::vector<int64_t>{11}) << r.events;
  // Presses and releases of buttons post no mouse events.
  EXPECT_TRUE(test::PostFrames(r.events, "b", 36).empty());
}

TEST(PictureTitles, ButtonGroupsSelectOne) {
  std::string main;
  for (int i = 0; i < 3; ++i)
    main += "Button name={\"g" + std::to_string(i) + "\"} parent={\"\"} source={\"n.vel\"} " +
            "pressedsource={\"p.vel\"} groupindex={1} left={" + std::to_string(30 * i) +
            "} top={0}\n";
  Title t(main);
  t.Picture("n.vel", test::MakeVel(20, 20, {100}, 0x0000AA));
  t.Picture("p.vel", test::MakeVel(20, 20, {100}, 0xAA0000));
  const test::TitleResult r = t.Play(8, {2, 5, 7}, "3 move 65 5\n4 ldown\n5 lup\n6 ldown\n7 lup\n");
  const auto states = [&](int64_t f) {
    std::string s;
    for (int i = 0; i < 3; ++i)
      s += Pixel(r, f, 30 * i + 5, 5) == 0xAA0000u ? '1' : '0';
    return s;
  };
  EXPECT_EQ(states(2), "100");  // the first is chosen when none is
  EXPECT_EQ(states(5), "001");
  EXPECT_EQ(states(7), "001");  // clicking the selected one keeps it
}

// A mask of 127 on the left half and 128 on the right: only the right half takes presses.
TEST(PictureTitles, MaskHitTestAtTheThreshold) {
  Title t(
      "ImgNew name={\"m\"} parent={\"\"} source={\"m.vel\"} left={0} top={0} "
      "capturemask={TRUE} onlbtndown={\"h.kss\"}\n");
  t.Picture("m.vel", test::MakeVel(20, 10, {100}, 0x808080, [](TVellFrame& f, int) {
              TDIBSurface& a = f.picture.CreateAlphaPlane();
              a.FillRect({0, 0, 10, 10}, 127);
              a.FillRect({10, 0, 20, 10}, 128);
            }));
  const test::TitleResult r =
      t.Play(10, {}, "2 move 5 5\n3 ldown\n4 lup\n6 move 15 5\n7 ldown\n8 lup\n");
  EXPECT_EQ(test::PostFrames(r.events, "m", 36), std::vector<int64_t>{7}) << r.events;
}

// Column x of the picture has blue level x + 1; ScrollX -5 starts the pattern at column 27.
TEST(PictureTitles, TileScrollsWithNegativeOffsets) {
  Title t(
      "TileNew name={\"t\"} parent={\"\"} source={\"c.vel\"} left={10} top={10} width={100} "
      "height={8} scrollx={-5}\n");
  t.Picture("c.vel", test::MakeVel(32, 4, {100}, 0, [](TVellFrame& f, int) {
              for (int x = 0; x < 32; ++x)
                f.picture.FillRect({x, 0, x + 1, 4}, static_cast<uint32_t>(x + 1));
            }));
  const test::TitleResult r = t.Play(3, {2});
  EXPECT_EQ(Pixel(r, 2, 10, 10), 28u);
  EXPECT_EQ(Pixel(r, 2, 14, 13), 32u);
  EXPECT_EQ(Pixel(r, 2, 15, 14), 1u);    // the next repetition, below the picture's height too
  EXPECT_EQ(Pixel(r, 2, 109, 10), 31u);  // (27 + 99) mod 32 = column 30
  EXPECT_EQ(Pixel(r, 2, 110, 10), 0u);   // outside the tile
}

}  // namespace
}  // namespace kova
