// The movie control over fake movies: creation and size, the overlay's rectangles, drawing as a
// picture or as an overlay, ends, the mode switch, fades and the save record.
#include <gtest/gtest.h>

#include "gfx/dibx.h"
#include "media/media_fakes.h"
#include "media/movie_control.h"
#include "media/sound.h"
#include "media/video_item.h"
#include "scene/box.h"
#include "scene/control_types.h"
#include "scene/scene.h"
#include "scene/services.h"

namespace kova {
namespace {

// Registers the scene and media control types. As the first base of MovieScene it is built before
// MovieScene's own members, so the scene below is handed a filled type table.
struct Types {
  ControlTypes types;
  Types() {
    RegisterSceneControls(types);
    RegisterMediaControls(types);
  }
};

// A scene whose movies play through the fakes; Frame moves the game clock and the movies.
struct MovieScene : Types, test::FakeMedia {
  SceneServices services;
  TKovaBaseList scene{types, 800, 600};
  int32_t clock = 0;

  MovieScene() {
    services.files = &files;
    services.media = &managers;
    services.scene = &scene;
    // Movies read game time through this lambda, which sees the clock that Frame moves.
    services.gameClock = [this] { return clock; };
    scene.SetServices(&services);
  }
  TKovaVideo* New(const std::string& name, const std::string& source,
                  std::initializer_list<std::pair<int, PropValue>> props = {}, TKovaControl* parent = nullptr) {
    auto* v = dynamic_cast<TKovaVideo*>(scene.CreateByType(LT_VIDEO));
    v->SetParent(parent ? parent : &scene.ActiveScreen());
    v->SetName(name);
    v->SetProp(PR_SOURCE, PropValue::Str(source));
    for (const auto& [code, value] : props)
      v->SetProp(code, value);
    // The type's created hook runs only after the parent, name, source and props are in place, so
    // whatever it builds sees them, such as the item the tests check right after New.
    scene.Types().Find(LT_VIDEO)->created(*v);
    return v;
  }
  // Each frame moves the game clock first, then the fake movies by the same step, then the scene's
  // delta and update, so the update sees movies already moved on.
  void Frame(int32_t ms = 50) {
    clock += ms;
    AdvanceMovies(ms);
    scene.SetFrameDelta(ms);
    scene.Update();
  }
  // The screen after drawing the scene and the overlays.
  TDIBX Draw() {
    TDIBX screen(800, 600, 32);
    // Marks the whole screen dirty so the draw repaints every pixel, not only what changed.
    scene.ActiveScreen().AddFullDirty();
    scene.Draw(screen);
    const Rect all{0, 0, 800, 600};
    // Overlays are drawn after the scene and over it, within one rectangle covering the whole
    // screen; this is why an overlay hides boxes of higher priority.
    managers.DrawOverlays(screen, std::span<const Rect>(&all, 1));
    return screen;
  }
};

uint32_t PixelAt(const TDIBX& s, int32_t x, int32_t y) {
  // Reads the 32-bit pixel at column x of row y and drops the top byte, leaving 24 bits of colour.
  return reinterpret_cast<const uint32_t*>(s.Row(y))[x] & 0xFFFFFF;
}

TEST(MovieControl, CreatesItsItemAndSizeFromTheMovie) {
  MovieScene s;
  s.PutMovie("op.mpg", 64, 48, 1000);
  // A zoom of 256 keeps the size, so 64 x 512 / 256 = 128 wide and 48 x 128 / 256 = 24 high, as
  // checked below; PR_COUNT then holds the 1000 ms length.
  TKovaVideo* v = s.New("op", "op.mpg", {{PR_ZOOMX, PropValue::Int(512)}, {PR_ZOOMY, PropValue::Int(128)}});
  ASSERT_NE(v->Item(), nullptr);
  EXPECT_EQ(v->PlayState(), TKovaObject::kPlayNow);
  EXPECT_EQ(v->GetProp(PR_WIDTH).i, 128);
  EXPECT_EQ(v->GetProp(PR_HEIGHT).i, 24);
  EXPECT_EQ(v->GetProp(PR_COUNT).i, 1000);
  ASSERT_EQ(s.movies.size(), 1u);
  EXPECT_TRUE(s.movies[0]->IsPlaying());
  EXPECT_EQ(s.movies[0]->Volume(), 0) << "volume 1000 is full";
  s.Frame(300);
  // PR_INDEX is the position in milliseconds; setting it seeks the movie, as the next check shows.
  EXPECT_EQ(v->GetProp(PR_INDEX).i, 300);
  v->SetProp(PR_INDEX, PropValue::Int(700));
  EXPECT_EQ(s.movies[0]->PositionMs(), 700);

  TKovaVideo* unknown = s.New("x", "missing.mpg");
  EXPECT_EQ(unknown->Item(), nullptr);
  EXPECT_EQ(unknown->GetProp(PR_COUNT).i, 0);
  s.files.Put("bad.mpg", Bytes{'b', 'a', 'd'});
  std::vector<std::string> trace;
  // The note hook is set only after the missing file, so the single line expected comes from
  // bad.mpg alone.
  s.services.traceNote = [&](const std::string& line) { trace.push_back(line); };
  TKovaVideo* broken = s.New("b", "bad.mpg");
  EXPECT_EQ(broken->Item(), nullptr) << "a movie that cannot be opened leaves no item";
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_NE(trace[0].find("bad.mpg"), std::string::npos);
}

TEST(MovieControl, OverlayRectanglesFollowZoomAndTheParentsClip) {
  MovieScene s;
  s.PutMovie("m.mpg", 320, 240, 5000);
  // The parent shows only x >= 200; the movie lies at (100, 100) on the screen.
  auto* parent = s.scene.Make<TKovaBox>();
  parent->SetParent(&s.scene.ActiveScreen());
  parent->SetBounds(200, 0, 600, 600);
  parent->SetColor(-1);
  TKovaVideo* v = s.New("m", "m.mpg", {{PR_LEFT, PropValue::Int(-100)}, {PR_TOP, PropValue::Int(100)},
                                       {PR_ZOOMX, PropValue::Int(512)}, {PR_ZOOMY, PropValue::Int(256)}}, parent);
  s.Frame();
  ASSERT_NE(v->Item(), nullptr);
  // Rect holds left, top, right, bottom. Zoom 512 doubles the width to screen x 100..740; the
  // parent clips away x below 200, which is 100 screen pixels or 50 source pixels. Zoom 256 keeps
  // the 240 rows at y 100..340.
  EXPECT_EQ(v->Item()->SourceRect(), (Rect{50, 0, 320, 240}));
  EXPECT_EQ(v->Item()->DestRect(), (Rect{200, 100, 740, 340}));
  EXPECT_TRUE(v->Item()->GetVisible());
  v->SetProp(PR_VISIBLE, PropValue::Bool(false));
  s.Frame();
  EXPECT_FALSE(v->Item()->GetVisible());
  v->SetProp(PR_VISIBLE, PropValue::Bool(true));
  v->SetProp(PR_LEFT, PropValue::Int(-800));  // wholly clipped away
  s.Frame();
  // At left -800 the movie spans screen x -700 to -60, all left of the parent's x 200, so the item
  // hides although PR_VISIBLE is true.
  EXPECT_FALSE(v->Item()->GetVisible());
}

TEST(MovieControl, AnOverlayCoversObjectsAboveItAndAPictureDoesNot) {
  for (const bool overlay : {true, false}) {
    SCOPED_TRACE(overlay ? "overlay" : "picture");
    MovieScene s;
    s.PutMovie("m.mpg", 64, 48, 5000);
    TKovaVideo* v = s.New("m", "m.mpg", {{PR_LEFT, PropValue::Int(10)}, {PR_TOP, PropValue::Int(10)},
                                         {PR_OVERLAY, PropValue::Bool(overlay)}});
    auto* box = s.scene.Make<TKovaBox>();
    box->SetParent(&s.scene.ActiveScreen());
    box->SetBounds(20, 20, 10, 10);
    box->SetColor(0x0000FF);
    box->SetPriority(v->GetPriority() + 5);
    s.Frame(250);  // picture 2: 0x030303
    const TDIBX screen = s.Draw();
    EXPECT_EQ(PixelAt(screen, 12, 12), 0x030303u) << "the movie's picture";
    // Inside the box at (20, 20), 10 x 10: an overlay still shows the movie there, while a picture
    // shows the box, whose 0x0000FF the screen holds as 0xFF0000.
    EXPECT_EQ(PixelAt(screen, 25, 25), overlay ? 0x030303u : 0xFF0000u) << "under the box";
  }
}

TEST(MovieControl, EndsOnceRepeatsOrScrapsItself) {
  MovieScene s;
  s.PutMovie("m.mpg", 8, 8, 1000);
  TKovaVideo* told = s.New("told", "m.mpg", {{PR_ONPLAYEND, PropValue::Str("end.ksb")}});
  TKovaVideo* loop = s.New("loop", "m.mpg", {{PR_REPEAT, PropValue::Bool(true)}});
  TKovaVideo* scrap = s.New("scrap", "m.mpg", {{PR_AUTOSCRAP, PropValue::Bool(true)}});
  const uint32_t scrapId = scrap->Id();
  // 24 frames of 50 ms run 1200 ms, past each movie's 1000 ms end.
  for (int i = 0; i < 24; ++i)
    s.Frame();
  EXPECT_FALSE(s.scene.IsRegistered(scrapId));
  ASSERT_EQ(s.scene.Events().Size(), 1u) << "OnPlayEnd once";
  EXPECT_EQ(s.scene.Events().Items().front().sender, told->Id());
  EXPECT_TRUE(loop->GetProp(PR_PLAYING).b);
  EXPECT_FALSE(told->GetProp(PR_PLAYING).b);
}

TEST(MovieControl, SwitchingTheOverlayGoesOnAtTheSamePosition) {
  MovieScene s;
  s.PutMovie("m.mpg", 64, 48, 5000);
  TKovaVideo* v = s.New("m", "m.mpg");
  s.Frame(1200);
  // The movie is 1200 ms into 5000 ms; the switch rebuilds the item as a picture at that same
  // position, still playing, and the fakes hold only the new movie.
  v->SetProp(PR_OVERLAY, PropValue::Bool(false));
  ASSERT_NE(v->Item(), nullptr);
  EXPECT_TRUE(v->Item()->NoOverlay());
  EXPECT_EQ(v->GetProp(PR_INDEX).i, 1200);
  EXPECT_TRUE(v->Item()->IsPlaying());
  EXPECT_EQ(s.movies.size(), 1u) << "the old item is gone";
}

TEST(MovieControl, FadesAndStops) {
  MovieScene s;
  s.PutMovie("m.mpg", 8, 8, 60000);
  // A delay of 500 starts the control in the fade-in state; twelve 50 ms frames, 600 ms, carry it
  // past the fade.
  TKovaVideo* v = s.New("m", "m.mpg", {{PR_DELAY, PropValue::Int(500)}, {PR_VOLUME, PropValue::Int(1000)}});
  EXPECT_EQ(v->PlayState(), TKovaObject::kPlayFadeIn);
  for (int i = 0; i < 12; ++i)
    s.Frame();
  const std::vector<int32_t> in = s.movies[0]->volumes;
  ASSERT_GE(in.size(), 3u);
  // The fade's first volume is kSilentVolume and its last is 0, which is full loudness on the
  // fakes' scale.
  EXPECT_EQ(in.front(), kSilentVolume);
  EXPECT_EQ(in.back(), 0);
  // A fade-out over 500 ms ends with the movie deleted and its item freed.
  const uint32_t id = v->Id();
  v->SetPlayState(TKovaObject::kPlayFadeOut);
  for (int i = 0; i < 12; ++i)
    s.Frame();
  EXPECT_FALSE(s.scene.IsRegistered(id));
  EXPECT_TRUE(s.movies.empty());
  // Stopped at once: no item, nothing left.
  TKovaVideo* w = s.New("w", "m.mpg");
  w->SetPlayState(TKovaObject::kPlayStopped);
  EXPECT_EQ(w->Item(), nullptr);
  EXPECT_TRUE(s.movies.empty());
}

Bytes Save(const TKovaObject& o) {
  ByteWriter w;
  o.SaveToStream(w);
  return w.Take();
}

TEST(MovieControl, SaveLoadSaveAndTheLoadRules) {
  MovieScene s;
  s.PutMovie("m.mpg", 64, 48, 60000);
  TKovaVideo* v = s.New("m", "m.mpg", {{PR_VOLUME, PropValue::Int(800)}, {PR_REPEAT, PropValue::Bool(true)},
                                       {PR_OVERLAY, PropValue::Bool(false)}});
  s.Frame(2000);
  const Bytes saved = Save(*v);
  MovieScene t;
  t.PutMovie("m.mpg", 64, 48, 60000);
  auto* back = dynamic_cast<TKovaVideo*>(t.scene.CreateByType(LT_VIDEO));
  back->SetParent(&t.scene.ActiveScreen());
  ByteReader r(std::span<const uint8_t>(saved), "save.dat");
  back->LoadFromStream(r, 134, 0);
  // The reader must stop exactly at the record's end, and re-saving the loaded control must give
  // the same bytes.
  EXPECT_TRUE(r.AtEnd());
  ASSERT_NE(back->Item(), nullptr);
  EXPECT_FALSE(back->Overlay());
  EXPECT_EQ(back->GetProp(PR_INDEX).i, 2000);
  EXPECT_EQ(Save(*back), saved);
  // Rewind and mute on load.
  v->SetProp(PR_REWINDONLOAD, PropValue::Bool(true));
  v->SetProp(PR_MUTEONLOAD, PropValue::Bool(true));
  const Bytes muted = Save(*v);
  MovieScene u;
  u.PutMovie("m.mpg", 64, 48, 60000);
  auto* again = dynamic_cast<TKovaVideo*>(u.scene.CreateByType(LT_VIDEO));
  again->SetParent(&u.scene.ActiveScreen());
  ByteReader r2(std::span<const uint8_t>(muted), "save.dat");
  again->LoadFromStream(r2, 134, 0);
  EXPECT_EQ(again->GetProp(PR_INDEX).i, 0);
  EXPECT_EQ(again->GetProp(PR_VOLUME).i, 0);
  // Every fifth prefix shorter than the whole record, starting with the empty one, must throw
  // FormatError.
  for (size_t n = 0; n < saved.size(); n += 5) {
    MovieScene x;
    auto* broken = x.scene.CreateByType(LT_VIDEO);
    ByteReader c(std::span<const uint8_t>(saved).first(n), "save.dat");
    EXPECT_THROW(broken->LoadFromStream(c, 134, 0), FormatError) << n;
  }
}

}  // namespace
}  // namespace kova
