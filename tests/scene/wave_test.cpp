#include <gtest/gtest.h>

#include "common/error.h"
#include "scene/box.h"
#include "scene/test_scene.h"
#include "scene/wave.h"

namespace kova {
namespace {

TKovaWave* NewWave(TKovaBaseList& s, Rect r) {
  auto* w = s.Make<TKovaWave>();
  w->SetParent(&s.ActiveScreen());
  w->SetBounds(r.left, r.top, r.Width(), r.Height());
  return w;
}

TKovaBox* NewBox(TKovaBaseList& s, TKovaControl* parent, Rect r, int32_t color) {
  auto* b = s.Make<TKovaBox>();
  b->SetParent(parent);
  b->SetBounds(r.left, r.top, r.Width(), r.Height());
  b->SetColor(color);
  return b;
}

void Frame(TKovaBaseList& s, int32_t ms) {
  s.SetFrameDelta(ms);
  s.Update();
}

TEST(Wave, PhaseTravelsAndWrapsBy255) {
  test::TestScene s(320, 240);
  TKovaWave* w = NewWave(s, {0, 0, 100, 200});
  Frame(s, 16);
  // 16 x 256 = 4096 units: two steps of 2000, 96 left over; 0 - 2 wraps to 253.
  EXPECT_EQ(w->Phase(), 253);
  EXPECT_EQ(w->Remainder(), 96);
  ASSERT_EQ(w->Offsets().size(), 200u);
  EXPECT_EQ(w->Offsets()[50], 10);
  EXPECT_EQ(w->Offsets()[150], -10);
  // One period is a quarter turn of rows away: rows 0 and 200 would agree.
  EXPECT_EQ(w->Offsets()[0], w->Offsets()[100] * -1);
  for (int i = 1; i < 125; ++i)
    Frame(s, 16);
  // 125 x 4096 = 256 x 2000: 256 steps back from 0 wrap by 255 twice to 254.
  EXPECT_EQ(w->Phase(), 254);
  EXPECT_EQ(w->Remainder(), 0);
}

TEST(Wave, SettersAndHostileValues) {
  test::TestScene s(320, 240);
  TKovaWave* w = NewWave(s, {0, 0, 50, 10});
  w->SetProp(PR_WAVELEN, PropValue::Int(0));
  w->SetProp(PR_DELAY, PropValue::Int(-5));
  EXPECT_EQ(w->GetProp(PR_WAVELEN).i, 1);
  EXPECT_EQ(w->GetProp(PR_DELAY).i, 1);
  // Delay 1 and a long frame: millions of steps, wrapped at once.
  w->Advance(1'000'000);
  EXPECT_GE(w->Phase(), 0);
  EXPECT_LE(w->Phase(), 254);
  EXPECT_EQ(w->Phase(), static_cast<int32_t>((255 - 256'000'000 % 255) % 255));
  w->SetProp(PR_WAVELEN, PropValue::Int(4));
  w->SetProp(PR_AMP, PropValue::Int(INT32_MIN));
  w->Advance(16);
  for (int32_t o : w->Offsets()) {
    EXPECT_GE(o, INT32_MIN);
    EXPECT_LE(o, INT32_MAX);
  }
  // A wave far taller than the screen keeps offsets for the rows on screen only.
  TKovaWave* tall = NewWave(s, {0, -1000, 10, 100'000'000});
  tall->Advance(16);
  EXPECT_EQ(tall->Offsets().size(), 240u);
  EXPECT_EQ(tall->FirstOffsetRow(), 1000);
  TDIBX display(320, 240, 32);
  s.SetDisplay(&display);
  NewBox(s, w, {0, 0, 50, 10}, 0xFFFFFF);
  s.ActiveScreen().AddFullDirty();
  s.Draw(display);  // far-shifted rows draw nothing, and nothing overflows
}

// Renders a white bar inside or outside a wave of the given amplitude.
TDIBX Render(int32_t amp, bool inWave) {
  test::TestScene s(64, 40);
  TKovaControl* parent = &s.ActiveScreen();
  if (inWave) {
    TKovaWave* w = NewWave(s, {8, 4, 56, 36});
    w->SetProp(PR_AMP, PropValue::Int(amp));
    w->SetProp(PR_WAVELEN, PropValue::Int(16));
    parent = w;
  }
  // The same place on screen either way (children are placed inside their parent).
  NewBox(s, parent, inWave ? Rect{12, 0, 32, 32} : Rect{20, 4, 40, 36}, 0xFFFFFF);
  Frame(s, 16);
  TDIBX display(64, 40, 32);
  s.SetDisplay(&display);
  s.ActiveScreen().AddFullDirty();
  s.Draw(display);
  return display;
}

TEST(Wave, ZeroAmpDrawsTheChildrenUndistorted) {
  const TDIBX plain = Render(0, false);
  EXPECT_EQ(Render(0, true).Store(), plain.Store());
  const TDIBX waved = Render(4, true);
  EXPECT_NE(waved.Store(), plain.Store());
  // Every row keeps a 20-pixel bar, shifted by at most the amplitude and never outside the wave.
  for (int y = 4; y < 36; ++y) {
    int first = -1, count = 0;
    for (int x = 0; x < 64; ++x)
      if (waved.GetPixel(x, y) != 0) {
        if (first < 0) first = x;
        ++count;
      }
    EXPECT_EQ(count, 20) << "row " << y;
    EXPECT_GE(first, 16) << "row " << y;
    EXPECT_LE(first, 24) << "row " << y;
  }
}

TEST(Wave, ChildrenRepaintTwiceTheAmplitudeWider) {
  struct Case {
    int32_t amp;
    Rect child, dirty;
  };
  const Case cases[] = {
      {10, {100, 50, 140, 60}, {90, 50, 150, 60}},
      {-10, {100, 50, 140, 60}, {90, 50, 150, 60}},  // |Amp|: never narrower
      {10, {2, 50, 40, 60}, {0, 50, 50, 60}},        // clipped to the screen
      {0, {100, 50, 140, 60}, {100, 50, 140, 60}},
  };
  for (const Case& c : cases) {
    test::TestScene s(320, 240);
    TKovaWave* w = NewWave(s, {0, 0, 320, 240});
    w->SetProp(PR_AMP, PropValue::Int(c.amp));
    TKovaBox* b = NewBox(s, w, c.child, 0xFF);
    s.ClearDirty();
    b->Invalidate();
    const TClipList& d = s.ActiveScreen().DirtyRects();
    ASSERT_EQ(d.Count(), 1) << c.amp;
    EXPECT_EQ(d[0], c.dirty) << c.amp;
    // The wave's own area is not widened.
    s.ClearDirty();
    w->Invalidate();
    ASSERT_EQ(d.Count(), 1);
    EXPECT_EQ(d[0], (Rect{0, 0, 320, 240}));
  }
}

TEST(Wave, RecordRoundTripsAndOldVersionsStopEarly) {
  test::TestScene s(320, 240);
  TKovaWave* w = NewWave(s, {5, 6, 75, 86});
  w->SetName("w");
  w->SetProp(PR_AMP, PropValue::Int(-7));
  w->SetProp(PR_WAVELEN, PropValue::Int(33));
  w->SetProp(PR_DELAY, PropValue::Int(900));
  w->SetProp(PR_ONIDLE, PropValue::Str("idle.ksb"));
  w->SetProp(PR_PAUSED, PropValue::Bool(true));
  const Bytes saved = test::SaveScene(s);
  test::TestScene t(320, 240);
  test::LoadScene(t, saved);
  EXPECT_EQ(test::SaveScene(t), saved);
  auto* back = dynamic_cast<TKovaWave*>(t.FindObjectByName("w"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Offsets().size(), 80u);
  EXPECT_TRUE(back->IsPaused());

  // Version 103: the three integers only; stored 0 and -1 become 1.
  ByteWriter rec;
  test::Control103(rec, "old", {0, 0, 10, 10}, 0);
  rec.I32(3);
  rec.I32(0);
  rec.I32(-1);
  const Bytes old = rec.Take();
  ByteReader r(std::span<const uint8_t>(old), "save.dat");
  TKovaWave loaded(&t);
  loaded.LoadFromStream(r, 103, 0);
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(loaded.Amp(), 3);
  EXPECT_EQ(loaded.WaveLen(), 1);
  EXPECT_EQ(loaded.Delay(), 1);
  EXPECT_TRUE(loaded.OnIdle().empty());
  // Cut short: an error, not a half-read wave in the scene.
  ByteReader cut(std::span<const uint8_t>(old).first(old.size() - 2), "save.dat");
  TKovaWave broken(&t);
  EXPECT_THROW(broken.LoadFromStream(cut, 103, 0), FormatError);
}

}  // namespace
}  // namespace kova
