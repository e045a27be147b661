// The cinema control over films held in memory: its clock and end, owned and scene modes, and
// its saved record.
#include "scene/cinema.h"

#include <gtest/gtest.h>

#include "scene/box.h"
#include "scene/pictures.h"

namespace kova {
namespace {

// Builds a box track that runs `length` frames from frame `start`; its start and end rectangles
// and colours are equal, so the box stays put at (2,3), 20 by 10, in one colour for the whole
// track.
FilmTrackRecord BoxTrack(int32_t length, int32_t start = 0) {
  FilmTrackRecord t;
  t.typeByte = static_cast<uint8_t>(TrackType::kBox);
  t.length = length;
  t.start = start;
  t.rect.startPos = {2, 3};
  t.rect.endPos = {2, 3};
  t.rect.startWidth = t.rect.endWidth = 20;
  t.rect.startHeight = t.rect.endHeight = 10;
  t.startColor = t.endColor = 0x0000FF;
  return t;
}

// Writes a 64 by 48 film from the tracks. Tests that keep the default background of -1 expect no
// private scene, and the test that passes a colour expects one.
Bytes FilmBytes(std::vector<FilmTrackRecord> tracks, int32_t background = -1) {
  FilmFile f;
  f.width = 64;
  f.height = 48;
  f.backgroundColor = background;
  f.tracks = std::move(tracks);
  return WriteFilmFile(f);
}

// A 64 by 48 picture scene with a file store. The observer keeps the handler of each event
// reported as "post", so `posts` lists the posted handlers in order.
struct CinemaScene : test::PictureScene {
  std::vector<std::string> posts;
  CinemaScene() : PictureScene(64, 48) {
    services.files = &files;
    Events().SetObserver([this](const char* what, const QueuedEvent& e) {
      if (std::string(what) == "post") posts.push_back(e.handler);
    });
  }
  // Makes a cinema under the active screen with "end.ksb" as its end handler. Tests read PR_COUNT
  // right after this returns, so the film is read once the source is set.
  TKovaCinema* Cinema(const std::string& file) {
    auto* c = Make<TKovaCinema>();
    c->SetParent(&ActiveScreen());
    c->SetName("cine");
    c->SetProp(PR_ONPLAYEND, PropValue::Str("end.ksb"));
    c->SetSource(file);
    return c;
  }
  // Each step is one frame of 16 ms.
  void Step() {
    SetFrameDelta(16);
    Update();
  }
};

// 126 steps post nothing and the 127th posts the end once. Ten more steps add no post, the index
// stays on the last of the 120 frames, and playing is off.
TEST(Cinema, A120FrameFilmEndsInIts127thUpdateOnce) {
  CinemaScene s;
  s.files.Put("f.kcm", FilmBytes({BoxTrack(120)}));
  TKovaCinema* c = s.Cinema("f.kcm");
  EXPECT_EQ(c->GetProp(PR_COUNT).i, 120);
  for (int k = 1; k <= 126; ++k)
    s.Step();
  EXPECT_TRUE(s.posts.empty());
  EXPECT_FALSE(c->Ended());
  s.Step();
  EXPECT_EQ(s.posts, (std::vector<std::string>{"end.ksb"}));
  for (int k = 0; k < 10; ++k)
    s.Step();
  EXPECT_EQ(s.posts.size(), 1u);
  EXPECT_EQ(c->GetProp(PR_INDEX).i, 119);
  EXPECT_FALSE(c->GetProp(PR_PLAYING).b);
}

// Cutting three bytes off the file leaves a film of no frames, and its end is posted within two
// steps.
TEST(Cinema, ADamagedFilmEndsAtOnce) {
  CinemaScene s;
  Bytes bad = FilmBytes({BoxTrack(120)});
  bad.resize(bad.size() - 3);
  s.files.Put("bad.kcm", bad);
  TKovaCinema* c = s.Cinema("bad.kcm");
  EXPECT_EQ(c->GetProp(PR_COUNT).i, 0);
  s.Step();
  s.Step();
  EXPECT_EQ(s.posts, (std::vector<std::string>{"end.ksb"}));
  EXPECT_TRUE(c->Ended());
}

// The first track runs 5 frames from frame 3 and the second runs 30 frames from frame 0. Children
// waiting for deletion are not counted, and each box counted must carry an internal name. No
// background was given, so no private scene is made.
TEST(Cinema, OwnedFilmsMakeInternalChildrenWhileTheirTracksRun) {
  CinemaScene s;
  s.files.Put("f.kcm", FilmBytes({BoxTrack(5, 3), BoxTrack(30)}));
  TKovaCinema* c = s.Cinema("f.kcm");
  EXPECT_EQ(c->PrivateScene(), nullptr);
  EXPECT_EQ(c->Width(), 64);
  const auto boxes = [&] {
    int n = 0;
    for (TKovaControl* child : c->Children())
      if (child->GetCompoType() == LT_BOX && !s.IsPending(child)) {
        EXPECT_TRUE(IsInternalName(child->GetName()));
        ++n;
      }
    return n;
  };
  s.Step();  // frame 0
  EXPECT_EQ(boxes(), 1);
  for (int k = 0; k < 5; ++k)
    s.Step();  // frame 4 (the first track's second frame)
  EXPECT_EQ(boxes(), 2);
  for (int k = 0; k < 6; ++k)
    s.Step();  // frame 10: the first track is over
  EXPECT_EQ(boxes(), 1);
  // A click on the film's box reaches the cinema, not the box.
  EXPECT_EQ(s.ActiveScreen().HitTest({5, 5}, kHitLeft), c);
  // A save of the cinema and its load give the same bytes.
  const Bytes saved = test::SaveScene(s);
  // A fresh scene with the same film file loads the save, and its own save must match byte for
  // byte.
  CinemaScene again;
  again.files.Put("f.kcm", FilmBytes({BoxTrack(5, 3), BoxTrack(30)}));
  test::LoadScene(again, saved);
  EXPECT_EQ(test::SaveScene(again), saved);
}

// With a background the cinema draws through a private scene. Its picture must match, pixel for
// pixel, a scene that draws the same screen colour and box directly.
TEST(Cinema, ASceneModeFilmShowsWhatTheObjectsDrawnDirectlyShow) {
  CinemaScene s;
  s.files.Put("f.kcm", FilmBytes({BoxTrack(30)}, 0x204060));
  TKovaCinema* c = s.Cinema("f.kcm");
  ASSERT_NE(c->PrivateScene(), nullptr);
  TDIBX shown;
  shown.SetSize(64, 48, 32);
  s.SetDisplay(&shown);
  s.Step();
  s.DrawNow();

  test::TestScene direct(64, 48);
  direct.ActiveScreen().SetColor(0x204060);
  auto* box = direct.Make<TKovaBox>();
  box->SetParent(&direct.ActiveScreen());
  // These are the track's rectangle and colour from BoxTrack.
  box->SetBounds(2, 3, 20, 10);
  box->SetProp(PR_COLOR, PropValue::Int(0x0000FF));
  TDIBX expected;
  expected.SetSize(64, 48, 32);
  direct.SetDisplay(&expected);
  direct.Update();
  direct.DrawNow();
  int differ = 0;
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x)
      differ += shown.GetPixel(x, y) != expected.GetPixel(x, y);
  EXPECT_EQ(differ, 0);
  // Guards against a match that holds only because nothing was drawn.
  EXPECT_NE(shown.GetPixel(5, 5), shown.GetPixel(40, 40)) << "the box and the background show";
}

}  // namespace
}  // namespace kova
