// Scene frames (input, update, draw, present of what changed) with pictures at 800x600: many
// animated pictures with alpha, rotated and zoomed pictures, and a full-screen scrolling tile.
#include <benchmark/benchmark.h>

#include "bench_pictures.h"
#include "gfx/dibx.h"
#include "gfx/screen_manager.h"
#include "gfx/vel.h"
#include "gfx/vell_collection.h"
#include "scene/control_types.h"
#include "scene/images.h"
#include "scene/scene.h"
#include "scene/services.h"
#include "scene/tile.h"

namespace kova {
namespace {

// The player's pieces for one scene: the cache outlives the scene.
struct Stage {
  ControlTypes types;
  MemoryPictureSource files;
  TVellCollection cache{&files};
  SceneServices services;
  std::unique_ptr<TKovaBaseList> scene;
  TScreenManager screens{800, 600};
  TMemoryPresentTarget shown{800, 600};

  Stage() {
    RegisterSceneControls(types);
    scene = std::make_unique<TKovaBaseList>(types, 800, 600);
    services.pictures = &cache;
    services.scene = scene.get();
    scene->SetServices(&services);
    screens.SetTarget(&shown);
  }
  template <typename T>
  T* Add(const std::string& name, const std::string& source) {
    auto* p = scene->Make<T>();
    p->SetParent(&scene->ActiveScreen());
    p->SetName(name);
    p->SetProp(PR_SOURCE, PropValue::Str(source));
    return p;
  }
  void Frame(int frame) {
    InputFrame in;
    in.hasMouse = true;
    in.mouseX = frame % 800;
    in.mouseY = (frame * 7) % 600;
    scene->ProcessInput(in, 16);
    scene->Update();
    scene->Draw(screens.BackBuffer());
    screens.Present(scene->ActiveScreen().DirtyRects().Rects());
    scene->ClearDirty();
  }
};

// 200 pictures of 256x256 with an alpha plane and three frames of 50 ms, half of them also
// blended at 50 %.
void BM_FrameTwoHundredAnimatedPictures(benchmark::State& state) {
  Stage s;
  s.files.Put("a.vel", bench::Picture(256, 256, 3, true));
  for (int i = 0; i < 200; ++i) {
    auto* p = s.Add<TKovaImages>("p" + std::to_string(i), "a.vel");
    p->SetLeft((i * 37) % 544);
    p->SetTop((i * 53) % 344);
    p->SetProp(PR_REPEAT, PropValue::Bool(true));
    if (i % 2) p->SetProp(PR_ALPHA, PropValue::Int(128));
  }
  int frame = 0;
  s.Frame(frame);
  for (auto _ : state)
    s.Frame(++frame);
}
BENCHMARK(BM_FrameTwoHundredAnimatedPictures)->Unit(benchmark::kMillisecond);

// 50 pictures of 128x128 turning by one step a frame at 150 % zoom.
void BM_FrameFiftyRotatedZoomedPictures(benchmark::State& state) {
  Stage s;
  s.files.Put("r.vel", bench::Picture(128, 128, 1, false));
  std::vector<TKovaImages*> pictures;
  for (int i = 0; i < 50; ++i) {
    auto* p = s.Add<TKovaImages>("r" + std::to_string(i), "r.vel");
    p->SetLeft(64 + (i * 97) % 672);
    p->SetTop(64 + (i * 61) % 472);
    p->SetProp(PR_OFFSETX, PropValue::Int(64));
    p->SetProp(PR_OFFSETY, PropValue::Int(64));
    p->SetProp(PR_ZOOMX, PropValue::Int(384));
    p->SetProp(PR_ZOOMY, PropValue::Int(384));
    pictures.push_back(p);
  }
  int frame = 0;
  s.Frame(frame);
  for (auto _ : state) {
    ++frame;
    for (TKovaImages* p : pictures)
      p->SetProp(PR_ANGLE, PropValue::Int(frame % 256 + 1));
    s.Frame(frame);
  }
}
BENCHMARK(BM_FrameFiftyRotatedZoomedPictures)->Unit(benchmark::kMillisecond);

// One 800x600 tile of a 64x64 picture scrolling three pixels a frame, opaque and then blended.
void BM_FrameFullScreenScrollingTile(benchmark::State& state) {
  Stage s;
  s.files.Put("t.vel", bench::Picture(64, 64, 1, false));
  auto* t = s.Add<TKovaTile>("t", "t.vel");
  t->SetBounds(0, 0, 800, 600);
  t->SetProp(PR_ALPHA, PropValue::Int(static_cast<int32_t>(state.range(0))));
  int frame = 0;
  s.Frame(frame);
  for (auto _ : state) {
    ++frame;
    t->SetProp(PR_SCROLLX, PropValue::Int(-3 * frame));
    t->SetProp(PR_SCROLLY, PropValue::Int(frame));
    s.Frame(frame);
  }
}
BENCHMARK(BM_FrameFullScreenScrollingTile)->Arg(255)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kova
