// Picture controls: sizes, drawing modes, animation, brightness, mask hit tests, buttons, tiles
// and their save records.
#include <gtest/gtest.h>

#include <map>

#include "common/error.h"
#include "expr/value.h"
#include "gfx/dibx.h"
#include "scene/button.h"
#include "scene/images.h"
#include "scene/pictures.h"
#include "scene/tile.h"

namespace kova {
namespace {

using test::PictureScene;

template <typename T = TKovaImages>
T* New(PictureScene& s, const std::string& name, const std::string& source = {}) {
  auto* p = s.Make<T>();
  p->SetParent(&s.ActiveScreen());
  p->SetName(name);
  if (!source.empty()) p->SetProp(PR_SOURCE, PropValue::Str(source));
  return p;
}

void Step(PictureScene& s, int n, int32_t ms = 16) {
  for (int i = 0; i < n; ++i) {
    s.SetFrameDelta(ms);
    s.Update();
  }
}

TEST(Pictures, SizeFollowsPictureAndZoom) {
  struct Case {
    int32_t zoomX, zoomY, width, height;
  };
  const Case cases[] = {{256, 256, 10, 6}, {512, 128, 20, 3}, {0, -5, 0, 0}, {300, 256, 11, 6}};
  for (const Case& c : cases) {
    PictureScene s;
    s.files.Put("p.vel", test::NumberedVel(10, 6, {100}));
    auto* p = New(s, "p", "p.vel");
    EXPECT_EQ(p->Width(), 10);
    p->SetProp(PR_ZOOMX, PropValue::Int(c.zoomX));
    p->SetProp(PR_ZOOMY, PropValue::Int(c.zoomY));
    EXPECT_EQ(p->SizeDirty(), c.zoomX != 256 || c.zoomY != 256);
    Step(s, 1);
    EXPECT_EQ(p->Width(), c.width) << c.zoomX;
    EXPECT_EQ(p->Height(), c.height) << c.zoomY;
    EXPECT_GE(p->ZoomX(), 1);  // below 1 is stored as 1
    EXPECT_EQ(p->GetProp(PR_ORIGWIDTH).i, 10);
  }
  PictureScene s;
  auto* none = New(s, "none", "missing.txt");
  EXPECT_EQ(none->Width(), 0);
  EXPECT_EQ(none->GetProp(PR_INDEX).i, -1);
  EXPECT_EQ(none->GetProp(PR_COUNT).i, 0);
}

TEST(Pictures, DamagedSourceLeavesAWorkingEmptyPicture) {
  PictureScene s;
  Bytes bad = test::NumberedVel(8, 8, {100});
  bad.resize(40);
  s.files.Put("bad.vel", bad);
  auto* p = New(s, "p", "bad.vel");
  EXPECT_EQ(p->GetProp(PR_COUNT).i, 0);
  EXPECT_EQ(p->GetProp(PR_INDEX).i, -1);
  EXPECT_EQ(p->Width(), 0);
  TDIBX screen(16, 16);
  p->Draw(screen);
  Step(s, 3);
  EXPECT_EQ(p->GetProp(PR_SOURCE).s, "bad.vel");
}

// The opacity table over a grey background, with and without zoom.
TEST(Pictures, OpacitySelectsTheDrawingMode) {
  struct Case {
    int32_t alpha;
    uint32_t expect;
  };
  const Case cases[] = {
      {0, 0x202020},   {-1, 0x202020},  {512, 0x202020}, {600, 0x202020},
      {255, 0x808080}, {384, 0x606060}, {256, 0x202020}, {128, 0x505050},
  };
  for (int32_t zoom : {256, 512}) {
    for (const Case& c : cases) {
      PictureScene s;
      s.files.Put("g.vel", test::MakeVel(4, 4, {100}, 0x808080));
      auto* p = New(s, "p", "g.vel");
      p->SetProp(PR_ZOOMX, PropValue::Int(zoom));
      p->SetProp(PR_ZOOMY, PropValue::Int(zoom));
      p->SetProp(PR_ALPHA, PropValue::Int(c.alpha));
      Step(s, 1);
      TDIBX screen(16, 16);
      screen.Fill(0x202020);
      p->DrawPicture(screen);
      const uint32_t got = screen.GetPixel(1, 1);
      for (int sh : {0, 8, 16})
        EXPECT_NEAR(static_cast<int>(got >> sh & 255), static_cast<int>(c.expect >> sh & 255), 1)
            << "alpha " << c.alpha << " zoom " << zoom;
      // Outside the displayed size nothing changes.
      EXPECT_EQ(screen.GetPixel(15, 15), 0x202020u);
    }
  }
}

// Frame 0 red column, then green: flips mirror, zoom stretches, a quarter turn moves the row
// onto a column below the anchor (positive angles turn clockwise on the screen).
TEST(Pictures, FlipsZoomAndRotation) {
  PictureScene s;
  s.files.Put("row.vel", test::MakeVel(3, 1, {100}, 0x00FF00, [](TVellFrame& f, int) {
                f.picture.SetPixel(0, 0, 0xFF0000);
              }));
  auto* p = New(s, "p", "row.vel");
  p->SetProp(PR_LEFT, PropValue::Int(4));
  p->SetProp(PR_TOP, PropValue::Int(4));
  const auto draw = [&] {
    Step(s, 1);
    auto screen = std::make_unique<TDIBX>(16, 16);
    p->DrawPicture(*screen);
    return screen;
  };
  EXPECT_EQ(draw()->GetPixel(4, 4), 0xFF0000u);
  // Mirrored around the anchor (0, 0), which stays at (4, 4): the picture covers 2..4.
  p->SetProp(PR_FLIPH, PropValue::Bool(true));
  auto flipped = draw();
  EXPECT_EQ(p->ScreenLeft(), 2);
  EXPECT_EQ(flipped->GetPixel(2, 4), 0x00FF00u);
  EXPECT_EQ(flipped->GetPixel(4, 4), 0xFF0000u);
  p->SetProp(PR_FLIPH, PropValue::Bool(false));
  p->SetProp(PR_ZOOMX, PropValue::Int(512));
  auto zoomed = draw();
  EXPECT_EQ(p->Width(), 6);
  EXPECT_EQ(zoomed->GetPixel(5, 4), 0xFF0000u);
  EXPECT_EQ(zoomed->GetPixel(6, 4), 0x00FF00u);
  p->SetProp(PR_ZOOMX, PropValue::Int(256));
  p->SetProp(PR_ANGLE, PropValue::Int(64));
  auto turned = draw();
  EXPECT_EQ(turned->GetPixel(4, 4), 0xFF0000u);
  EXPECT_EQ(turned->GetPixel(4, 5), 0x00FF00u);
  EXPECT_EQ(turned->GetPixel(4, 6), 0x00FF00u);
  EXPECT_EQ(turned->GetPixel(5, 4), 0u);
  // A turned picture whose anchor lies as far away as a script can put it still invalidates.
  p->SetProp(PR_OFFSETX, PropValue::Int(INT32_MIN));
  p->SetProp(PR_OFFSETY, PropValue::Int(INT32_MIN));
  p->Invalidate();
  EXPECT_FALSE(draw()->IsEmpty());
}

TEST(Pictures, BrightnessDrawsTheCopyAndIsClamped) {
  PictureScene s;
  s.files.Put("k.vel", test::MakeVel(2, 1, {100}, 0x101010, [](TVellFrame& f, int) {
                f.picture.SetPixel(0, 0, 0x000000);
                f.transparentValue = 0;
              }));
  auto* p = New(s, "p", "k.vel");
  p->SetProp(PR_BRIGHTNESS, PropValue::Int(-1000));
  EXPECT_EQ(p->GetProp(PR_BRIGHTNESS).i, -255);
  TDIBX screen(4, 4);
  screen.Fill(0x777777);
  p->DrawPicture(screen);
  EXPECT_EQ(screen.GetPixel(0, 0), 0x777777u);  // the key pixel stays transparent
  EXPECT_EQ(screen.GetPixel(1, 0), 0u);         // darkened onto the key colour, still drawn
  p->SetProp(PR_BRIGHTNESS, PropValue::Int(0x20));
  p->DrawPicture(screen);
  EXPECT_EQ(screen.GetPixel(1, 0), 0x303030u);
}

// Frames of 100 and 200 ms at 16 ms steps: the index after each update.
TEST(Pictures, AnimationAtSixteenMillisecondSteps) {
  PictureScene s;
  s.files.Put("a.vel", test::NumberedVel(4, 4, {100, 200}));
  auto* p = New(s, "p", "a.vel");
  p->SetProp(PR_REPEAT, PropValue::Bool(true));
  EXPECT_EQ(p->FrameTime(), 100);
  std::vector<int> indexes;
  for (int i = 0; i < 21; ++i) {
    Step(s, 1);
    indexes.push_back(p->Index());
  }
  // 100 ms: six updates keep frame 0 (4 ms left), the seventh shows frame 1 for a fresh 200 ms
  // (two frames carry no overshoot), which lasts 13 updates.
  const std::vector<int> expect = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0};
  EXPECT_EQ(indexes, expect);
  EXPECT_TRUE(p->GetProp(PR_PLAYING).b);
  p->SetProp(PR_PAUSED, PropValue::Bool(true));
  EXPECT_FALSE(p->GetProp(PR_PLAYING).b);
  EXPECT_EQ(p->FrameTime(), 0);
}

TEST(Pictures, LongerListsCarryTheOvershootAndTheLastFrameWaits) {
  PictureScene s;
  TParamInt fifty;
  fifty.SetInt(50);
  s.services.evaluate = [&](const PageExpr&) -> const TCustomParam* { return &fifty; };
  s.files.Put("a.vel", test::NumberedVel(4, 4, {20, 20, 20}));
  auto* p = New(s, "p", "a.vel");
  p->SetLastFrameWait(CompilePageExpr("50"));
  Step(s, 2);  // 20 - 32 = -12: frame 1 with 20 - 12 = 8 left
  EXPECT_EQ(p->Index(), 1);
  EXPECT_EQ(p->FrameTime(), 8);
  Step(s, 1);  // 8 - 16 = -8: the last frame with 20 + 50 - 8
  EXPECT_EQ(p->Index(), 2);
  EXPECT_EQ(p->FrameTime(), 62);
}

TEST(Pictures, PlayEndIsPostedWhileNoneIsPendingAndAutoScrapDeletes) {
  PictureScene s;
  s.files.Put("a.vel", test::NumberedVel(4, 4, {16, 16}));
  auto* p = New(s, "p", "a.vel");
  p->SetProp(PR_ONPLAYEND, PropValue::Str("end.ksb"));
  Step(s, 1);
  EXPECT_EQ(s.Events().Size(), 0u);
  EXPECT_TRUE(p->GetProp(PR_PLAYING).b);
  Step(s, 1);
  EXPECT_EQ(s.Events().Size(), 1u);
  EXPECT_FALSE(p->GetProp(PR_PLAYING).b);
  Step(s, 10);
  EXPECT_EQ(s.Events().Size(), 1u);  // a blocked queue does not grow
  s.Events().Clear();
  Step(s, 1);
  EXPECT_EQ(s.Events().Size(), 1u);  // and it repeats once the record is gone
  ASSERT_EQ(s.Events().Items().front().code, PR_ONPLAYEND);

  auto* q = New(s, "q", "a.vel");
  q->SetProp(PR_AUTOSCRAP, PropValue::Bool(true));
  Step(s, 2);
  EXPECT_EQ(s.FindObjectByName("q"), nullptr);
}

// A 3 x 1 mask of 127, 128, 255: the threshold, zoom, flips and a turn undone around the anchor.
TEST(Pictures, MaskHitTest) {
  PictureScene s;
  s.files.Put("m.vel", test::MakeVel(3, 1, {100}, 0x808080, [](TVellFrame& f, int) {
                TDIBSurface& a = f.picture.CreateAlphaPlane();
                a.SetPixel(0, 0, 127);
                a.SetPixel(1, 0, 128);
                a.SetPixel(2, 0, 255);
              }));
  auto* p = New(s, "p", "m.vel");
  p->SetProp(PR_LEFT, PropValue::Int(10));
  p->SetProp(PR_TOP, PropValue::Int(10));
  TKovaBase& screen = s.ActiveScreen();
  const auto hit = [&](int x, int y) { return screen.HitTest({x, y}, kHitLeft) == p; };
  EXPECT_TRUE(hit(10, 10));  // CaptureMask off: the rectangle
  p->SetProp(PR_CAPTUREMASK, PropValue::Bool(true));
  EXPECT_FALSE(hit(10, 10));
  EXPECT_TRUE(hit(11, 10));
  p->SetProp(PR_FLIPH, PropValue::Bool(true));  // mirrored around the anchor: at 8..10
  EXPECT_TRUE(hit(8, 10));
  EXPECT_TRUE(hit(9, 10));
  EXPECT_FALSE(hit(10, 10));
  p->SetProp(PR_FLIPH, PropValue::Bool(false));
  p->SetProp(PR_ZOOMX, PropValue::Int(512));
  Step(s, 1);
  EXPECT_FALSE(hit(11, 10));
  EXPECT_TRUE(hit(12, 10));
  p->SetProp(PR_ZOOMX, PropValue::Int(256));
  Step(s, 1);
  // A half turn around the anchor (0, 0): (11, 10) turns back to (9, 10), outside.
  p->SetProp(PR_ANGLE, PropValue::Int(128));
  EXPECT_FALSE(hit(11, 10));
  p->SetProp(PR_ANGLE, PropValue::Int(256));  // a full turn: as without
  EXPECT_TRUE(hit(11, 10));
  EXPECT_FALSE(hit(10, 10));
}

// A film of 120 frames that moves its control one pixel a frame.
class StepFilm : public MotionFilm {
 public:
  int32_t TotalFrames() const override { return 120; }
  int32_t LoopStart() const override { return 0; }
  bool Relative() const override { return false; }
  int32_t CurrentFrame() const override { return current_; }
  void SetMotionControl(TKovaBaseList* scene, uint32_t id) override {
    scene_ = scene;
    id_ = id;
  }
  void SetMotionBase(Point) override {}
  void SetBasePriority(int32_t) override {}
  void ShowFrame(int32_t f) override {
    current_ = f;
    scene_->Get(id_)->AsControl()->SetMotionPos(f, 0);
  }

 private:
  int32_t current_ = -1;
  TKovaBaseList* scene_ = nullptr;
  uint32_t id_ = 0;
};

TEST(Pictures, AMotionSourceDrivesThePicture) {
  PictureScene s;
  s.SetFilmLoader([](TKovaBaseList&, const std::string&) { return std::make_unique<StepFilm>(); });
  s.files.Put("a.vel", test::NumberedVel(4, 4, {100}));
  auto* p = New(s, "p", "m.KMT");
  ASSERT_TRUE(p->HasMotion());
  EXPECT_FALSE(p->IsAutoSized());
  EXPECT_EQ(p->GetProp(PR_COUNT).i, 120);
  EXPECT_TRUE(p->GetProp(PR_PLAYING).b);
  p->SetProp(PR_INDEX, PropValue::Int(30));
  EXPECT_EQ(p->GetMotion()->ElapsedMs(), 500);     // 30 x 16.67 ms
  p->SetProp(PR_SOURCE, PropValue::Str("a.vel"));  // a picture source drops the motion
  EXPECT_FALSE(p->HasMotion());
  EXPECT_EQ(p->GetProp(PR_COUNT).i, 1);
  EXPECT_EQ(p->Width(), 4);
}

// Each state of a button may play its own motion; the shown state's drives the button, the
// others wait, and the clicked state's end returns the button as the end of its frames does.
TEST(Buttons, EveryStateHasItsOwnMotion) {
  PictureScene s;
  std::map<const MotionFilm*, std::string> films;
  s.SetFilmLoader([&](TKovaBaseList&, const std::string& file) {
    auto f = std::make_unique<StepFilm>();
    films[f.get()] = file;
    return f;
  });
  auto* b = New<TKovaButton>(s, "b", "n.kmt");
  b->SetProp(PR_HOVERSOURCE, PropValue::Str("h.kmt"));
  b->SetProp(PR_CLICKEDSOURCE, PropValue::Str("c.kmt"));
  b->SetProp(PR_ONPLAYEND, PropValue::Str("end.ksb"));
  const auto playing = [&] { return b->HasMotion() ? films[&b->GetMotion()->Film()] : ""; };
  EXPECT_EQ(playing(), "n.kmt");
  b->SetState(TKovaButton::kHover);
  EXPECT_EQ(playing(), "h.kmt");
  b->SetState(TKovaButton::kPressed);  // no picture or motion: the hover motion goes on
  EXPECT_EQ(b->GetState(), TKovaButton::kHover);
  EXPECT_EQ(playing(), "h.kmt");
  b->SetState(TKovaButton::kNormal);
  EXPECT_EQ(playing(), "n.kmt");
  b->Click();
  EXPECT_EQ(b->GetState(), TKovaButton::kClicked);
  EXPECT_EQ(playing(), "c.kmt");
  // The clicked motion's 120 frames at 16 ms steps, then the button returns to normal.
  for (int i = 0; i < 200 && b->GetState() == TKovaButton::kClicked; ++i)
    Step(s, 1);
  EXPECT_EQ(b->GetState(), TKovaButton::kNormal);
  EXPECT_EQ(playing(), "n.kmt");
  EXPECT_EQ(s.Events().Size(), 1u) << "OnPlayEnd once";
}

TEST(Buttons, GroupsKeepOneSelectedUnlessAllowAllUp) {
  PictureScene s;
  s.files.Put("n.vel", test::NumberedVel(4, 4, {100}));
  s.files.Put("p.vel", test::NumberedVel(4, 4, {100, 100}));
  std::vector<TKovaButton*> b;
  for (int i = 0; i < 3; ++i) {
    b.push_back(New<TKovaButton>(s, "b" + std::to_string(i), "n.vel"));
    b.back()->SetProp(PR_PRESSEDSOURCE, PropValue::Str("p.vel"));
    b.back()->SetProp(PR_GROUPINDEX, PropValue::Int(1));
  }
  const auto selected = [&] {
    std::string out;
    for (auto* x : b)
      out += x->Selected() ? '1' : '0';
    return out;
  };
  EXPECT_EQ(selected(), "100");
  EXPECT_EQ(b[0]->GetState(), TKovaButton::kPressed);
  b[2]->Click();
  EXPECT_EQ(selected(), "001");
  EXPECT_EQ(b[0]->GetState(), TKovaButton::kNormal);
  b[2]->Click();  // clicking the selected one keeps it
  EXPECT_EQ(selected(), "001");
  b[1]->SetProp(PR_ALLOWALLUP, PropValue::Bool(true));
  EXPECT_TRUE(b[2]->GetProp(PR_ALLOWALLUP).b);  // the whole group
  b[2]->Click();
  EXPECT_EQ(selected(), "000");
  b[0]->SetProp(PR_SELECTED, PropValue::Bool(true));
  EXPECT_EQ(selected(), "100");
  // A button outside any group cannot be selected.
  auto* lone = New<TKovaButton>(s, "lone", "n.vel");
  lone->SetProp(PR_SELECTED, PropValue::Bool(true));
  EXPECT_FALSE(lone->Selected());
}

TEST(Buttons, ClickedAnimationEndsAndAutoScrap) {
  PictureScene s;
  s.files.Put("n.vel", test::NumberedVel(4, 4, {100}));
  s.files.Put("c.vel", test::NumberedVel(4, 4, {16, 16}));
  auto* b = New<TKovaButton>(s, "b", "n.vel");
  b->SetProp(PR_CLICKEDSOURCE, PropValue::Str("c.vel"));
  b->SetProp(PR_ONNOTIFY, PropValue::Str("n.ksb"));
  b->SetProp(PR_ONPLAYEND, PropValue::Str("e.ksb"));
  b->Click();
  EXPECT_EQ(b->GetState(), TKovaButton::kClicked);
  b->SetState(TKovaButton::kHover);  // waits for the clicked animation
  EXPECT_EQ(b->GetState(), TKovaButton::kClicked);
  Step(s, 2);
  EXPECT_EQ(b->GetState(), TKovaButton::kNormal);  // the hover state has no picture
  ASSERT_EQ(s.Events().Size(), 2u);
  EXPECT_EQ(s.Events().Items().front().code, PR_ONNOTIFY);
  EXPECT_EQ(s.Events().Items().back().code, PR_ONPLAYEND);

  auto* gone = New<TKovaButton>(s, "gone", "n.vel");
  gone->SetProp(PR_AUTOSCRAP, PropValue::Bool(true));
  gone->Click();  // no clicked picture: deleted at the next update
  EXPECT_EQ(gone->PressState(), TKovaButton::kDeleteNext);
  Step(s, 1);
  EXPECT_EQ(s.FindObjectByName("gone"), nullptr);
}

// A 32 x 2 picture whose column x has blue level x: the tile's first pixel shows the column the
// scroll asks for, negative scrolls counted back from the width.
TEST(Tiles, ScrollDistanceAndZoom) {
  struct Case {
    int32_t scrollX, distanceX, zoom;
    std::vector<std::pair<int, int>> columns;  // screen x -> picture column (-1: empty)
  };
  const Case cases[] = {
      {-5, 0, 256, {{0, 27}, {4, 31}, {5, 0}, {37, 0}}},
      {5, 0, 256, {{0, 5}, {27, 0}}},
      {0, 10, 256, {{0, 0}, {31, 31}, {32, 0}}},  // below half the picture: touching
      {0, 40, 256, {{31, 31}, {32, -1}, {39, -1}, {40, 0}}},
      {0, 20, 256, {{19, 19}, {20, 0}}},  // from half the picture up: overlapping
      {-5, 0, 512, {{0, 27}, {1, 27}, {10, 0}}},
  };
  for (const Case& c : cases) {
    PictureScene s;
    s.files.Put("t.vel", test::MakeVel(32, 2, {100}, 0, [](TVellFrame& f, int) {
                  for (int x = 0; x < 32; ++x)
                    for (int y = 0; y < 2; ++y)
                      f.picture.SetPixel(x, y, 0x000001u * static_cast<uint32_t>(x + 1));
                }));
    auto* t = New<TKovaTile>(s, "t", "t.vel");
    t->SetBounds(0, 0, 100, 4);
    t->SetProp(PR_OFFSETX, PropValue::Int(7));  // ignored by tiles
    t->SetProp(PR_SCROLLX, PropValue::Int(c.scrollX));
    t->SetProp(PR_DISTANCEX, PropValue::Int(c.distanceX));
    t->SetProp(PR_ZOOMX, PropValue::Int(c.zoom));
    t->SetProp(PR_ZOOMY, PropValue::Int(c.zoom));
    EXPECT_EQ(t->Width(), 100);  // the script's size stays
    TDIBX screen(120, 8);
    t->DrawTiles(screen);
    for (const auto& [x, col] : c.columns)
      EXPECT_EQ(static_cast<int>(screen.GetPixel(x, 0)), col + 1)
          << "scroll " << c.scrollX << " distance " << c.distanceX << " x " << x;
    EXPECT_EQ(screen.GetPixel(100, 0), 0u);  // clipped to the tile
  }
}

void FillPictures(PictureScene& s) {
  s.files.Put("a.vel", test::NumberedVel(6, 4, {30, 40, 50}));
  s.files.Put("b.vel", test::NumberedVel(6, 4, {30}));
  auto* p = New(s, "pic", "a.vel");
  p->SetProp(PR_ZOOMX, PropValue::Int(300));
  p->SetProp(PR_ANGLE, PropValue::Int(9));
  p->SetProp(PR_FLIPV, PropValue::Bool(true));
  p->SetProp(PR_BRIGHTNESS, PropValue::Int(-40));
  p->SetProp(PR_REPEAT, PropValue::Bool(true));
  p->SetProp(PR_ONIDLE, PropValue::Str("idle.ksb"));
  auto* child = New(s, "child", "b.vel");
  child->SetParent(p);
  child->SetProp(PR_POSZOOMED, PropValue::Bool(true));
  for (int i = 0; i < 2; ++i) {
    auto* b = New<TKovaButton>(s, "btn" + std::to_string(i), "b.vel");
    b->SetProp(PR_PRESSEDSOURCE, PropValue::Str("a.vel"));
    b->SetProp(PR_HOVERSOURCE, PropValue::Str("missing.vel"));
    b->SetProp(PR_GROUPINDEX, PropValue::Int(3));
    b->SetProp(PR_ONNOTIFY, PropValue::Str("n.ksb"));
  }
  auto* t = New<TKovaTile>(s, "tile", "a.vel");
  t->SetBounds(1, 2, 50, 60);
  t->SetProp(PR_SCROLLX, PropValue::Int(-7));
  t->SetProp(PR_DISTANCEY, PropValue::Int(9));
  Step(s, 5);
  // A load sorts children by their drawing order; the saved scene is sorted alike.
  s.ActiveScreen().SortChildren();
}

// The first offset where two saves differ (-1: equal), for readable failures.
std::ptrdiff_t FirstDifference(const Bytes& a, const Bytes& b) {
  const auto m = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return m.first == a.end() && m.second == b.end() ? -1 : m.first - a.begin();
}

TEST(PicturePersistence, SaveLoadSaveIsByteExact) {
  PictureScene s;
  FillPictures(s);
  const Bytes saved = test::SaveScene(s);
  PictureScene t;
  t.files.Put("a.vel", test::NumberedVel(6, 4, {30, 40, 50}));
  t.files.Put("b.vel", test::NumberedVel(6, 4, {30}));
  test::LoadScene(t, saved);
  EXPECT_EQ(FirstDifference(test::SaveScene(t), saved), -1);
  auto* p = dynamic_cast<TKovaImages*>(t.FindObjectByName("pic"));
  ASSERT_NE(p, nullptr);
  auto* orig = dynamic_cast<TKovaImages*>(s.FindObjectByName("pic"));
  EXPECT_EQ(p->Index(), orig->Index());
  EXPECT_EQ(p->FrameTime(), orig->FrameTime());
  EXPECT_EQ(p->Width(), 7);
  EXPECT_EQ(p->GetProp(PR_BRIGHTNESS).i, -40);
  auto* b1 = dynamic_cast<TKovaButton*>(t.FindObjectByName("btn1"));
  ASSERT_NE(b1, nullptr);
  EXPECT_FALSE(b1->Selected());
  EXPECT_TRUE(dynamic_cast<TKovaButton*>(t.FindObjectByName("btn0"))->Selected());
  auto* tile = dynamic_cast<TKovaTile*>(t.FindObjectByName("tile"));
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->GetProp(PR_SCROLLX).i, -7);
  EXPECT_EQ(tile->GetProp(PR_COUNT).i, 3);
  // The loaded scene plays on exactly as the saved one.
  Step(s, 9);
  Step(t, 9);
  EXPECT_EQ(FirstDifference(test::SaveScene(t), test::SaveScene(s)), -1);
}

TEST(PicturePersistence, DamagedRecordsFailCleanly) {
  PictureScene s;
  FillPictures(s);
  const Bytes saved = test::SaveScene(s);
  PictureScene t;
  New(t, "keep");
  const Bytes before = test::SaveScene(t);
  for (size_t n = 0; n < saved.size(); n += 3) {
    Bytes cut(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(test::LoadScene(t, cut), FormatError) << n;
  }
  EXPECT_EQ(test::SaveScene(t), before);
  // Pictures the loading player cannot read any more leave empty pictures, not a failed load.
  PictureScene u;
  u.files.Put("a.vel", Bytes{'V', 'e', 'l', 'l'});
  test::LoadScene(u, saved);
  auto* p = dynamic_cast<TKovaImages*>(u.FindObjectByName("pic"));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetProp(PR_COUNT).i, 0);
  EXPECT_EQ(p->GetProp(PR_SOURCE).s, "a.vel");
}

}  // namespace
}  // namespace kova
