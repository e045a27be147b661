// Sliders, scroll bars and gauges over pictures made by the test: layout, thumb positions,
// presses, drags, held buttons and paging frame by frame, keys, the gauge's animation, the
// tiling of picture parts, drawings and records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gfx/dibx.h"
#include "scene/frame_part.h"
#include "scene/gauge.h"
#include "scene/pictures.h"
#include "scene/slider.h"

namespace kova {
namespace {

using test::MakeVel;
using test::PictureScene;

// A control record of the current version as an older data version wrote it: without the tag
// (before 120; the record's tag must be empty) and the motion fields (before 130). The name is
// `nameBytes` long.
Bytes ControlRecordAt(Bytes record, size_t nameBytes, int version) {
  const size_t tagAt = 4 + nameBytes + 4 + 4, motionAt = tagAt + 4 + 6 * 4 + 1;
  if (version < 130) record.erase(record.begin() + motionAt, record.begin() + motionAt + 16);
  if (version < 120) record.erase(record.begin() + tagAt, record.begin() + tagAt + 4);
  return record;
}

class Widgets : public ::testing::Test {
 protected:
  Widgets() : scene_(320, 240) {
    // Bar: two halves of 100 x 10 (left half grey, right half white); thumb cells of 10 x 12;
    // button cells of 10 x 12.
    scene_.files.Put("bar.vel", MakeVel(200, 10, {0}, 0x808080, [](TVellFrame& f, int) {
                       f.picture.FillRect({100, 0, 200, 10}, 0xFFFFFF);
                     }));
    scene_.files.Put("thumb.vel", MakeVel(30, 12, {0}, 0x0000FF));
    scene_.files.Put("buttons.vel", MakeVel(60, 12, {0}, 0x00FF00));
  }

  template <typename T>
  T* Make(const std::string& name, int32_t max, int32_t value) {
    auto* c = dynamic_cast<T*>(scene_.CreateByType(T(nullptr).GetCompoType()));
    c->SetParent(&scene_.ActiveScreen());
    c->SetName(name);
    c->SetBounds(100, 50, 0, 0);
    c->SetProp(PR_SOURCE, PropValue::Str("bar.vel"));
    c->SetProp(PR_THUMBSOURCE, PropValue::Str("thumb.vel"));
    c->SetProp(PR_BUTTONSOURCE, PropValue::Str("buttons.vel"));
    c->SetProp(PR_MAX, PropValue::Int(max));
    c->SetProp(PR_VALUE, PropValue::Int(value));
    c->SetProp(PR_ONNOTIFY, PropValue::Str("n.ksb"));
    c->SetProp(PR_ONHOLD, PropValue::Str("h.ksb"));
    c->SetProp(PR_ONRELEASE, PropValue::Str("r.ksb"));
    return c;
  }

  // A frame of 16 ms with the pointer at (x, y) and the left button as given.
  void Frame(int32_t x, int32_t y, std::optional<bool> left = std::nullopt) {
    InputFrame in;
    in.hasMouse = true;
    in.mouseX = x;
    in.mouseY = y;
    if (left) in.buttons.emplace_back(0, *left);
    scene_.ProcessInput(in, 16);
    scene_.Update();
  }
  void Key(int vk) {
    InputFrame down;
    down.keys = {{vk, true}};
    scene_.ProcessInput(down, 16);
    InputFrame up;
    up.keys = {{vk, false}};
    scene_.ProcessInput(up, 16);
  }
  // The events posted so far as "code:args", then forgotten.
  std::vector<std::string> TakeEvents() {
    std::vector<std::string> out;
    for (const QueuedEvent& e : scene_.Events().Items()) {
      std::string s = std::to_string(e.code);
      for (const std::string& a : e.args)
        s += ":" + a;
      out.push_back(s);
    }
    scene_.Events().Clear();
    return out;
  }

  PictureScene scene_;
};

TEST_F(Widgets, LayoutAndThumbPositions) {
  auto* slider = Make<TKovaSlider>("s", 8, 1);
  EXPECT_EQ(slider->Width(), 130);
  EXPECT_EQ(slider->Height(), 12);
  EXPECT_EQ(slider->ThumbPos(), 12) << "12.5 goes to the even 12";
  slider->SetProp(PR_VALUE, PropValue::Int(5));
  EXPECT_EQ(slider->ThumbPos(), 62);
  auto* bar = Make<TKovaScrollbar>("b", 10, 5);
  EXPECT_EQ(bar->Width(), 120);
  EXPECT_EQ(bar->ThumbPos(), 45);
  slider->SetProp(PR_BARSIZE, PropValue::Int(150));
  EXPECT_EQ(slider->Width(), 180);
  slider->SetProp(PR_BARSIZE, PropValue::Int(0));
  slider->SetProp(PR_MAX, PropValue::Int(10));
  EXPECT_EQ(slider->BarRect().left, 115);
  EXPECT_EQ(slider->BarRect().top, 51);
  EXPECT_EQ(slider->ThumbRect().left, 160);
  EXPECT_EQ(slider->ThumbRect().top, 50);
  EXPECT_EQ(slider->ButtonRect(0).left, 100);
  EXPECT_EQ(slider->ButtonRect(1).left, 220);
  EXPECT_EQ(slider->ButtonRect(1).top, 50);
  // Vertical: Min at the bottom of a slider, at the top of a scroll bar.
  slider->SetProp(PR_ORIENTATION, PropValue::Int(1));
  bar->SetProp(PR_ORIENTATION, PropValue::Int(1));
  EXPECT_EQ(slider->Width(), 100);
  EXPECT_EQ(slider->Height(), 10 + 12 + 24);
  EXPECT_EQ(slider->ThumbRect().top, 50 + 12 + 10 - slider->ThumbPos());
  EXPECT_EQ(bar->ThumbRect().top, 50 + 12 + bar->ThumbPos());
}

TEST_F(Widgets, ABarFarLongerThanTheScreenDrawsWhatIsSeen) {
  for (bool scrollbar : {false, true}) {
    TKovaSlider* s = scrollbar ? Make<TKovaScrollbar>("far", 8, 3) : Make<TKovaSlider>("far", 8, 3);
    s->SetProp(PR_BARSIZE, PropValue::Int(1 << 30));
    s->SetProp(PR_LEFT, PropValue::Int(INT32_MAX - 10));
    TDIBX screen(320, 240, 32);
    EXPECT_NO_THROW(s->Draw(screen));
    s->SetProp(PR_LEFT, PropValue::Int(-(1 << 29)));
    EXPECT_NO_THROW(s->Draw(screen));
    scene_.DeleteObject(s);
  }
}

TEST_F(Widgets, ADamagedPictureLeavesThePartEmptyAndALoadGoesOn) {
  scene_.files.Put("bad.vel", Bytes{1, 2, 3});
  auto* s = Make<TKovaSlider>("s", 8, 1);
  EXPECT_THROW(s->SetProp(PR_SOURCE, PropValue::Str("bad.vel")), Error);
  EXPECT_EQ(s->Width(), 0) << "no bar, no layout";
  ByteWriter w;
  s->SaveToStream(w);
  TKovaSlider loaded(&scene_);
  ByteReader r(std::span<const uint8_t>(w.Data()), "save.dat");
  EXPECT_NO_THROW(loaded.LoadFromStream(r, kSceneDataVersion, 0));
  EXPECT_EQ(loaded.GetProp(PR_SOURCE).s, "bad.vel");
  EXPECT_EQ(loaded.GetProp(PR_THUMBSOURCE).s, "thumb.vel");
  auto* g = dynamic_cast<TKovaGauge*>(scene_.CreateByType(LT_GAUGE));
  EXPECT_THROW(g->SetProp(PR_SOURCE, PropValue::Str("bad.vel")), Error);
  EXPECT_EQ(g->Width(), 0);
}

TEST_F(Widgets, APressOnTheSliderBarJumpsAndDragsUntilTheRelease) {
  auto* s = Make<TKovaSlider>("s", 10, 5);
  Frame(142, 55);
  Frame(142, 55, true);
  EXPECT_EQ(s->GetProp(PR_VALUE).i, 3);
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"135", "33:3"}));
  Frame(165, 55);  // dragging on: 50 / 100 x 10
  EXPECT_EQ(s->GetProp(PR_VALUE).i, 5);
  Frame(165, 55, false);
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"33:5", "136"}));
  EXPECT_EQ(s->State(), TKovaSlider::kIdle);
}

TEST_F(Widgets, AGrabbedThumbStaysOnItsValue) {
  for (int orientation : {0, 1}) {
    SCOPED_TRACE(orientation);
    auto* s = Make<TKovaSlider>("s", 10, 4);
    s->SetProp(PR_ORIENTATION, PropValue::Int(orientation));
    const Rect t = s->ThumbRect();
    const int32_t x = (t.left + t.right) / 2, y = (t.top + t.bottom) / 2;
    Frame(x, y);
    Frame(x, y, true);
    // A move across the axis: the value under the grabbed point is the one it had.
    Frame(x + orientation, y + 1 - orientation);
    EXPECT_EQ(s->GetProp(PR_VALUE).i, 4);
    Frame(x, y, false);
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"135", "136"}));
    scene_.DeleteObject(s);
  }
}

TEST_F(Widgets, PagingAScrollBarStopsWhenTheThumbReachesThePointer) {
  auto* b = Make<TKovaScrollbar>("b", 10, 5);
  b->SetProp(PR_LARGECHANGE, PropValue::Int(2));
  Frame(200, 55);
  Frame(200, 55, true);
  EXPECT_EQ(b->GetProp(PR_VALUE).i, 7);
  EXPECT_TRUE(b->TrackPressed());
  std::vector<int32_t> values;
  for (int i = 0; i < 60; ++i) {
    Frame(200, 55);
    values.push_back(b->GetProp(PR_VALUE).i);
  }
  EXPECT_EQ(values.front(), 7);
  EXPECT_EQ(values.back(), 9);
  EXPECT_FALSE(b->TrackPressed());
  Frame(200, 55, false);
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"33:7", "33:9"})) << "paging posts no hold";
}

TEST_F(Widgets, AHeldButtonStepsAtThePressAfter300MsThenEvery50) {
  auto* s = Make<TKovaSlider>("s", 100, 0);
  const int32_t x = 225, y = 55;  // the second button
  Frame(x, y);
  Frame(x, y, true);
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{"33:1"}) << "a step at the press";
  std::vector<int> stepFrames;
  for (int f = 1; f <= 40; ++f) {
    // The pointer leaves the button for frames 25..30: no steps, shown unpressed.
    const bool off = f >= 25 && f <= 30;
    Frame(off ? 150 : x, y);
    if (off) {
      EXPECT_NE(s->ButtonState(1), TKovaSlider::kPressed);
    }
    for (const std::string& e : TakeEvents())
      if (e.rfind("33:", 0) == 0) stepFrames.push_back(f);
  }
  EXPECT_EQ(s->GetProp(PR_VALUE).i, 1 + static_cast<int32_t>(stepFrames.size()));
  ASSERT_GE(stepFrames.size(), 3u);
  EXPECT_EQ(stepFrames[0], 19);
  EXPECT_EQ(stepFrames[1], 22);
  // Due at frame 25 and 29 while the pointer is off; the next tick with it back is at 32.
  EXPECT_EQ(stepFrames[2], 32);
  Frame(x, y, false);
}

TEST_F(Widgets, KeysAndRanges) {
  const struct {
    bool scrollbar;
    int orientation, increase, decrease;
  } cases[] = {
      {false, 0, 0x27, 0x25}, {false, 1, 0x26, 0x28}, {true, 0, 0x27, 0x25}, {true, 1, 0x28, 0x26}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.scrollbar) + " " + std::to_string(c.orientation));
    TKovaSlider* s = c.scrollbar ? Make<TKovaScrollbar>("k", 10, 5) : Make<TKovaSlider>("k", 10, 5);
    s->SetProp(PR_ORIENTATION, PropValue::Int(c.orientation));
    s->SetProp(PR_HANDLEKEY, PropValue::Bool(true));
    scene_.SetFocus(s);
    Key(c.increase);
    EXPECT_EQ(s->GetProp(PR_VALUE).i, 6);
    Key(c.decrease);
    Key(c.decrease);
    EXPECT_EQ(s->GetProp(PR_VALUE).i, 4);
    scene_.DeleteObject(s);
    TakeEvents();
  }
  // A stored value beyond Max reads Max, and a step up posts nothing.
  auto* s = Make<TKovaSlider>("over", 10, 15);
  EXPECT_EQ(s->GetProp(PR_VALUE).i, 10);
  s->SetProp(PR_HANDLEKEY, PropValue::Bool(true));
  scene_.SetFocus(s);
  Key(0x27);
  EXPECT_TRUE(TakeEvents().empty());
  // Max <= Min: no thumb, no input.
  s->SetProp(PR_MAX, PropValue::Int(0));
  const Rect t = s->ThumbRect();
  Frame(t.left + 2, t.top + 2);
  Frame(t.left + 2, t.top + 2, true);
  Frame(160, 55, false);
  EXPECT_EQ(s->State(), TKovaSlider::kIdle);
  EXPECT_EQ(s->ThumbState(), TKovaSlider::kNormal);
  EXPECT_TRUE(TakeEvents().empty());
}

TEST(TilePieces, PhaseAndCuts) {
  const auto pieces = TilePieces(25, 10, 3);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].length, 7);
  EXPECT_EQ(pieces[0].from, 3);
  EXPECT_EQ(pieces[1].length, 10);
  EXPECT_EQ(pieces[2].length, 8);
  EXPECT_EQ(pieces[2].at, 17);
  EXPECT_EQ(TilePieces(5, 10, -3)[0].from, 7) << "a negative phase wraps";
  EXPECT_TRUE(TilePieces(25, 0, 3).empty()) << "a source of no width covers nothing";
  // Only the pieces that meet a window: a bar tiled far beyond the screen costs what is seen.
  const auto seen = TilePieces(25, 10, 3, 8, 20);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].at, 7);
  EXPECT_EQ(seen[1].at, 17);
  EXPECT_EQ(TilePieces(INT32_MAX, 1, 0, 100, 105).size(), 5u);
}

// A gauge over a 4 x 4 picture: left half red (filled), right half blue (drop).
class Gauges : public Widgets {
 protected:
  Gauges() {
    scene_.files.Put("gauge.vel", MakeVel(4, 4, {0}, 0xFF0000, [](TVellFrame& f, int) {
                       f.picture.FillRect({2, 0, 4, 4}, 0x0000FF);
                     }));
  }
  TKovaGauge* MakeGauge(int32_t min, int32_t max, int32_t value) {
    auto* g = dynamic_cast<TKovaGauge*>(scene_.CreateByType(LT_GAUGE));
    g->SetParent(&scene_.ActiveScreen());
    g->SetBounds(10, 10, 0, 0);
    g->SetProp(PR_SOURCE, PropValue::Str("gauge.vel"));
    g->SetProp(PR_BARSIZE, PropValue::Int(100));
    g->SetProp(PR_MIN, PropValue::Int(min));
    g->SetProp(PR_MAX, PropValue::Int(max));
    g->SetProp(PR_DELAY, PropValue::Int(1000));
    g->SetProp(PR_DURATION, PropValue::Int(500));
    g->SetProp(PR_VALUE, PropValue::Int(value));
    while (g->AnimState() != TKovaGauge::kIdle)
      Frame(0, 0);
    return g;
  }
};

TEST_F(Gauges, ADropHoldsThenShrinksAndARiseTakesTheDelay) {
  TKovaGauge* g = MakeGauge(0, 100, 80);
  EXPECT_EQ(g->Width(), 100);
  g->SetProp(PR_VALUE, PropValue::Int(50));
  int32_t elapsed = 0;
  while (elapsed < 500) {
    Frame(0, 0);
    elapsed += 16;
    ASSERT_EQ(g->ShownValue(), 50);
    ASSERT_EQ(g->Drop(), 30) << elapsed;
  }
  Frame(0, 0);  // the hold ran out in the frame before
  EXPECT_EQ(g->Drop(), 28) << "30 - 0.1 x 16, truncated";
  int frames = 0;
  while (g->AnimState() != TKovaGauge::kIdle && frames < 100) {
    Frame(0, 0);
    ++frames;
  }
  EXPECT_EQ(g->Drop(), 0);
  g->SetProp(PR_VALUE, PropValue::Int(0));
  while (g->AnimState() != TKovaGauge::kIdle)
    Frame(0, 0);
  g->SetProp(PR_VALUE, PropValue::Int(100));
  EXPECT_TRUE(g->GetProp(PR_PLAYING).b);
  frames = 0;
  while (g->AnimState() != TKovaGauge::kIdle) {
    Frame(0, 0);
    ++frames;
  }
  EXPECT_EQ(frames, 63) << "1000 ms at 16 ms frames";
  g->SetProp(PR_DELAY, PropValue::Int(0));
  g->SetProp(PR_VALUE, PropValue::Int(60));
  Frame(0, 0);
  EXPECT_EQ(g->ShownValue(), 60);
}

TEST_F(Gauges, TheFillCountsFromMin) {
  TKovaGauge* g = MakeGauge(50, 150, 100);
  EXPECT_EQ(g->FillLength(), 50);
  TKovaGauge* below = MakeGauge(-100, 100, 0);
  EXPECT_EQ(below->FillLength(), 50);
}

TEST_F(Gauges, TheFourDrawingsInPixels) {
  const struct {
    int orientation;
    bool reverse;
    Point filled, dropped, empty;
  } cases[] = {
      // Horizontal bar 100 x 4 at (10, 10), 50 filled and 30 dropped.
      {0, false, {10, 11}, {65, 11}, {95, 11}},
      {0, true, {105, 11}, {55, 11}, {15, 11}},
      // Vertical bar 2 x 100.
      {1, false, {10, 105}, {10, 55}, {10, 15}},
      {1, true, {10, 15}, {10, 65}, {10, 95}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.orientation) + (c.reverse ? " reversed" : ""));
    TKovaGauge* g = MakeGauge(0, 100, 80);
    g->SetProp(PR_ORIENTATION, PropValue::Int(c.orientation));
    g->SetProp(PR_REVERSE, PropValue::Bool(c.reverse));
    g->SetProp(PR_VALUE, PropValue::Int(50));
    TDIBX screen(320, 240, 32);
    screen.Fill(0);
    g->Draw(screen);
    EXPECT_EQ(screen.GetPixel(c.filled.x, c.filled.y) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(screen.GetPixel(c.dropped.x, c.dropped.y) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(screen.GetPixel(c.empty.x, c.empty.y) & 0xFFFFFF, 0u);
    scene_.DeleteObject(g);
  }
}

TEST_F(Widgets, RecordsRoundTripAndGateTheirFields) {
  auto* s = Make<TKovaScrollbar>("b", 10, 5);
  s->SetProp(PR_LARGECHANGE, PropValue::Int(3));
  s->SetProp(PR_CAPTUREMASK, PropValue::Bool(true));
  s->SetProp(PR_BARSIZE, PropValue::Int(150));
  ByteWriter w;
  s->SaveToStream(w);
  TKovaScrollbar loaded(&scene_);
  ByteReader r(std::span<const uint8_t>(w.Data()), "save.dat");
  loaded.LoadFromStream(r, kSceneDataVersion, 0);
  EXPECT_EQ(r.Left(), 0u);
  ByteWriter again;
  loaded.SaveToStream(again);
  EXPECT_EQ(again.Data(), w.Data());
  EXPECT_EQ(loaded.Width(), 150 + 20);
  // Version 118 has neither CaptureMask nor BarSize (5 bytes before LargeChange), and its
  // control record has no tag and no motion fields.
  Bytes old = ControlRecordAt(w.Data(), 1, 118);
  old.erase(old.end() - 4 - 4 - 1, old.end() - 4);
  TKovaScrollbar older(&scene_);
  ByteReader r2(std::span<const uint8_t>(old), "save.dat");
  older.LoadFromStream(r2, 118, 0);
  EXPECT_EQ(r2.Left(), 0u);
  EXPECT_FALSE(older.GetProp(PR_CAPTUREMASK).b);
  EXPECT_EQ(older.GetProp(PR_LARGECHANGE).i, 3);
  EXPECT_EQ(older.Width(), 120);
}

TEST_F(Gauges, RecordsRoundTripAndVersion124HasNoOnIdle) {
  TKovaGauge* g = MakeGauge(0, 100, 40);
  g->SetName("g");
  g->SetProp(PR_ONIDLE, PropValue::Str("idle.ksb"));
  g->SetProp(PR_REVERSE, PropValue::Bool(true));
  ByteWriter w;
  g->SaveToStream(w);
  TKovaGauge loaded(&scene_);
  ByteReader r(std::span<const uint8_t>(w.Data()), "save.dat");
  loaded.LoadFromStream(r, kSceneDataVersion, 0);
  ByteWriter again;
  loaded.SaveToStream(again);
  EXPECT_EQ(again.Data(), w.Data());
  EXPECT_EQ(loaded.ShownValue(), 40);
  // Version 124: the control record without tag and motion fields, no OnIdle (4 + 8 bytes
  // before BarSize) and no BarSize.
  Bytes old = ControlRecordAt(w.Data(), 1, 124);
  old.erase(old.end() - 4 - 12, old.end());
  TKovaGauge older(&scene_);
  ByteReader r2(std::span<const uint8_t>(old), "save.dat");
  older.LoadFromStream(r2, 124, 0);
  EXPECT_EQ(r2.Left(), 0u);
  EXPECT_EQ(older.GetProp(PR_ONIDLE).s, "");
  EXPECT_TRUE(older.GetProp(PR_REVERSE).b);
}

// With KOVA_WRITE_WIDGET_SEEDS=DIR set, also leaves a saved scene with a vertical slider held on
// its button, a paging scroll bar and a draining gauge in DIR as a seed for the scene-records
// harness (a leading byte 34 selects data version 134 there). Their pictures carry the names of
// the harness's files.
TEST(WidgetRecords, SeedsForFuzzing) {
  PictureScene scene(64, 48), back(64, 48);
  for (PictureScene* s : {&scene, &back}) {
    s->files.Put("a.vel", MakeVel(5, 4, {10, 20, 30}, 0x102030));
    s->files.Put("k.vel", MakeVel(5, 4, {10}, 0x203040));
    s->files.Put("p.vel", MakeVel(12, 8, {20, 20}, 0x3050A0));
  }
  const auto make = [&](int type, const std::string& name, int32_t x, int32_t y) {
    auto* c = scene.CreateByType(type)->AsControl();
    c->SetParent(&scene.ActiveScreen());
    c->SetName(name);
    c->SetBounds(x, y, 0, 0);
    c->SetProp(PR_SOURCE, PropValue::Str("p.vel"));
    c->SetProp(PR_THUMBSOURCE, PropValue::Str("a.vel"));
    c->SetProp(PR_BUTTONSOURCE, PropValue::Str("k.vel"));
    c->SetProp(PR_MAX, PropValue::Int(9));
    c->SetProp(PR_VALUE, PropValue::Int(4));
    return c;
  };
  make(LT_SLIDER, "s", 2, 2)->SetProp(PR_ORIENTATION, PropValue::Int(1));
  auto* bar = make(LT_SCROLLBAR, "b", 20, 30);
  bar->SetProp(PR_BARSIZE, PropValue::Int(30));
  bar->SetProp(PR_CAPTUREMASK, PropValue::Bool(true));
  auto* g = make(LT_GAUGE, "g", 30, 4);
  g->SetProp(PR_DELAY, PropValue::Int(300));
  g->SetProp(PR_VALUE, PropValue::Int(1));
  Bytes data = test::SaveScene(scene);
  data.insert(data.begin(), 34);
  EXPECT_NO_THROW(test::LoadScene(back, Bytes(data.begin() + 1, data.end())));
  EXPECT_EQ(test::SaveScene(back), Bytes(data.begin() + 1, data.end()));
  if (const char* dir = std::getenv("KOVA_WRITE_WIDGET_SEEDS"))
    std::ofstream(std::filesystem::path(dir) / "widgets.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
}

}  // namespace
}  // namespace kova
