// The effect controls on an 800x600 scene: the cost of one frame (update with the frame's
// elapsed time, then the scene's draw of what changed), reported in ms per frame. Each case puts
// its controls on a fresh stage; more effects add a case of their own.
#include <benchmark/benchmark.h>

#include <memory>

#include "common/effect_random.h"
#include "gfx/dibx.h"
#include "scene/control_types.h"
#include "scene/fire.h"
#include "scene/scene.h"
#include "scene/services.h"

namespace kova {
namespace {

constexpr int32_t kWidth = 800, kHeight = 600;

// The main scene with the effects' random source and a display.
struct Stage {
  ControlTypes types;
  SeededEffectRandom random{1};
  SceneServices services;
  std::unique_ptr<TKovaBaseList> scene;
  TDIBX display;

  Stage() {
    RegisterSceneControls(types);
    scene = std::make_unique<TKovaBaseList>(types, kWidth, kHeight);
    services.effectRandom = &random;
    services.scene = scene.get();
    scene->SetServices(&services);
    display.SetSize(kWidth, kHeight, 32);
    scene->SetDisplay(&display);
  }
  TKovaObject* Make(int type) {
    TKovaObject* o = scene->CreateByType(type);
    if (TKovaControl* c = o ? o->AsControl() : nullptr) c->SetParent(&scene->ActiveScreen());
    return o;
  }
  void Frame(int32_t ms) {
    scene->SetFrameDelta(ms);
    scene->Update();
    scene->Draw(display);
    scene->ClearDirty();
  }
};

// Runs frames of `ms` on the stage after a second of warming up (the flame has risen).
void RunFrames(benchmark::State& state, Stage& stage, int32_t ms) {
  for (int i = 0; i < 60; ++i)
    stage.Frame(16);
  for (auto _ : state)
    stage.Frame(ms);
}

// A 320x240 fire at zoom 2 (640x480 on screen) in the middle of the scene.
void PlaceFire(Stage& stage) {
  TKovaObject* fire = stage.Make(LT_FIRE);
  for (auto [code, value] :
       {std::pair{PR_ORIGWIDTH, 320}, std::pair{PR_ORIGHEIGHT, 240}, std::pair{PR_ZOOMX, 512},
        std::pair{PR_ZOOMY, 512}, std::pair{PR_POWER, 200}, std::pair{PR_LEFT, 80},
        std::pair{PR_TOP, 60}})
    fire->SetProp(code, PropValue::Int(value));
}

// Frames of 16 ms, as the player runs them: a step (and a repaint) every 40 ms.
void BM_Fire320x240Zoom2(benchmark::State& state) {
  Stage stage;
  PlaceFire(stage);
  RunFrames(state, stage, 16);
}
BENCHMARK(BM_Fire320x240Zoom2)->Unit(benchmark::kMillisecond);

// Frames of 40 ms: every frame steps and repaints the fire (the worst frame of the above).
void BM_Fire320x240Zoom2EveryFrameSteps(benchmark::State& state) {
  Stage stage;
  PlaceFire(stage);
  RunFrames(state, stage, 40);
}
BENCHMARK(BM_Fire320x240Zoom2EveryFrameSteps)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kova
