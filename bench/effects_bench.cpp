// The effect controls on an 800x600 scene: the cost of one frame (update with the frame's
// elapsed time, then the scene's draw of what changed), reported in ms per frame. Each case puts
// its controls on a fresh stage; more effects add a case of their own.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_pictures.h"
#include "common/effect_random.h"
#include "expr/parser.h"
#include "expr/sysfunc.h"
#include "expr/value.h"
#include "gfx/dibx.h"
#include "gfx/vel.h"
#include "gfx/vell_collection.h"
#include "scene/control_types.h"
#include "scene/fire.h"
#include "scene/particle.h"
#include "scene/scene.h"
#include "scene/services.h"

namespace kova {
namespace {

constexpr int32_t kWidth = 800, kHeight = 600;

// The main scene with the effects' random source, pictures, expressions and a display.
struct Stage {
  ControlTypes types;
  SeededEffectRandom random{1};
  MemoryPictureSource files;
  TVellCollection pictures{&files};
  TParamCollection vars;
  TSysFuncMan funcs;
  SceneServices services;
  std::unique_ptr<TKovaBaseList> scene;
  TDIBX display;

  Stage() {
    RegisterSceneControls(types);
    scene = std::make_unique<TKovaBaseList>(types, kWidth, kHeight);
    services.effectRandom = &random;
    services.pictures = &pictures;
    services.evaluate = [this](const PageExpr& e) -> const TCustomParam* {
      TKovaParser* parser = e.Parser();
      if (!parser) return nullptr;
      parser->Evaluate(vars, funcs);
      return parser->Result();
    };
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

// A full-screen wave (Amp 10) over 20 pictures of 256x256 in a grid; a box moving across
// inside it keeps repainting a band of the wave besides the wave's own moves.
void BM_Wave800x600Over20Pictures(benchmark::State& state) {
  Stage stage;
  stage.files.Put("p.vel", bench::Picture(256, 256, 1, false));
  TKovaControl* wave = stage.Make(LT_WAVE)->AsControl();
  wave->SetBounds(0, 0, kWidth, kHeight);
  for (int i = 0; i < 20; ++i) {
    TKovaObject* p = stage.scene->CreateByType(LT_IMAGES);
    p->AsControl()->SetParent(wave);
    p->SetProp(PR_SOURCE, PropValue::Str("p.vel"));
    p->SetProp(PR_LEFT, PropValue::Int(i % 5 * 150 - 20));
    p->SetProp(PR_TOP, PropValue::Int(i / 5 * 150 - 20));
  }
  RunFrames(state, stage, 16);
}
BENCHMARK(BM_Wave800x600Over20Pictures)->Unit(benchmark::kMillisecond);

// An emitter keeping about 2,000 particles alive: law 1 (snow) over the whole scene, 16x16
// pictures with an alpha plane, one new flake every 4 ms falling 1.2 pixels a step, so each
// lives about 500 steps.
void BM_Particles2000Law1(benchmark::State& state) {
  Stage stage;
  stage.files.Put("flake.vel", bench::Picture(16, 16, 1, true));
  auto* emitter = dynamic_cast<TKovaParticle*>(stage.Make(LT_PARTICLE));
  emitter->SetBounds(0, 0, kWidth, kHeight);
  emitter->SetExpressions(CompilePageExpr("Random(800)"), CompilePageExpr("0 - 8"),
                          CompilePageExpr("4"));
  emitter->SetProp(PR_SOURCE, PropValue::Str("flake.vel"));
  emitter->SetProp(PR_PARTMOTION, PropValue::Int(1));
  emitter->SetProp(PR_PARAM1, PropValue::Float(1.2L));
  emitter->SetProp(PR_PARAM2, PropValue::Float(10));
  emitter->SetProp(PR_PARAM3, PropValue::Float(30));
  emitter->SetProp(PR_INDEX, PropValue::Int(8000));
  RunFrames(state, stage, 16);
  state.counters["particles"] = static_cast<double>(emitter->Particles().size());
}
BENCHMARK(BM_Particles2000Law1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kova
