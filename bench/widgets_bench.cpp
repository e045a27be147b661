// Widgets at 800 x 600: 50 sliders redrawn each frame (each one's value changes, so its thumb
// and bar are painted again), 20 gauges animating (half rising, half draining), and a character
// typed each frame into a memo holding 2,000 characters (its layout and drawing).
#include <benchmark/benchmark.h>

#include "common/cp932.h"
#include "gfx/dibx.h"
#include "gfx/vel.h"
#include "gfx/vell_collection.h"
#include "scene/control_types.h"
#include "scene/gauge.h"
#include "scene/scene.h"
#include "scene/services.h"
#include "scene/slider.h"
#include "text/font_pixels.h"
#include "text/text_controls.h"
#include "text/text_field.h"

namespace kova {
namespace {

// One frame w x h filled with `fill`, the right half with `right`, alpha masked when `masked`.
Bytes Picture(int32_t w, int32_t h, uint32_t fill, uint32_t right, bool masked) {
  TVellFrameList list;
  TVellFrame& f = list.AddFrame();
  f.picture.SetSize(w, h, 24);
  f.picture.FillRect(f.picture.Bounds(), fill);
  f.picture.FillRect({w / 2, 0, w, h}, right);
  if (masked) f.picture.CreateAlphaPlane().FillRect({0, 0, w, h}, 200);
  return list.SaveToBytes(0, 70);
}

struct Widgets {
  TFontPixelManager glyphs;
  MemoryPictureSource files;
  TVellCollection cache{&files};
  ControlTypes types;
  SceneServices services;
  std::unique_ptr<TKovaBaseList> scene;
  TDIBX display{800, 600, 32};

  Widgets() {
    RegisterSceneControls(types);
    RegisterTextControls(types);
    files.Put("bar.vel", Picture(64, 8, 0x403020, 0xF07828, false));
    files.Put("thumb.vel", Picture(36, 24, 0xC8C8DC, 0xFFFFFF, true));
    files.Put("buttons.vel", Picture(96, 16, 0x5A6496, 0x8296D2, false));
    files.Put("gauge.vel", Picture(16, 8, 0xFFC83C, 0xD22828, true));
    scene = std::make_unique<TKovaBaseList>(types, 800, 600);
    services.pictures = &cache;
    services.glyphs = &glyphs;
    services.scene = scene.get();
    scene->SetServices(&services);
  }
  ~Widgets() { scene.reset(); }
  void Frame() {
    scene->SetFrameDelta(16);
    scene->Update();
    scene->Draw(display);
    scene->ClearDirty();
  }
};

void BM_FiftySlidersRedrawn(benchmark::State& state) {
  Widgets w;
  std::vector<TKovaSlider*> sliders;
  for (int i = 0; i < 50; ++i) {
    auto* s = dynamic_cast<TKovaSlider*>(w.scene->CreateByType(LT_SLIDER));
    s->SetParent(&w.scene->ActiveScreen());
    s->SetBounds(8 + (i % 2) * 400, 8 + (i / 2) * 23, 0, 0);
    s->SetProp(PR_SOURCE, PropValue::Str("bar.vel"));
    s->SetProp(PR_THUMBSOURCE, PropValue::Str("thumb.vel"));
    s->SetProp(PR_BUTTONSOURCE, PropValue::Str("buttons.vel"));
    s->SetProp(PR_BARSIZE, PropValue::Int(340));
    s->SetProp(PR_MAX, PropValue::Int(255));
    sliders.push_back(s);
  }
  w.Frame();
  int32_t v = 0;
  for (auto _ : state) {
    v = (v + 7) % 256;
    for (TKovaSlider* s : sliders)
      s->SetProp(PR_VALUE, PropValue::Int(v));
    w.Frame();
  }
  state.counters["sliders"] = 50;
}
BENCHMARK(BM_FiftySlidersRedrawn)->Unit(benchmark::kMicrosecond);

void BM_TwentyGaugesAnimating(benchmark::State& state) {
  Widgets w;
  std::vector<TKovaGauge*> gauges;
  for (int i = 0; i < 20; ++i) {
    auto* g = dynamic_cast<TKovaGauge*>(w.scene->CreateByType(LT_GAUGE));
    g->SetParent(&w.scene->ActiveScreen());
    g->SetBounds(20, 20 + i * 28, 0, 0);
    g->SetProp(PR_SOURCE, PropValue::Str("gauge.vel"));
    g->SetProp(PR_BARSIZE, PropValue::Int(760));
    g->SetProp(PR_MAX, PropValue::Int(1000));
    g->SetProp(PR_DELAY, PropValue::Int(2000));
    g->SetProp(PR_DURATION, PropValue::Int(200));
    gauges.push_back(g);
  }
  int frame = 0;
  for (auto _ : state) {
    // Every 40 frames each gauge is sent to the other end: half rise, half drain.
    if (frame++ % 40 == 0)
      for (size_t i = 0; i < gauges.size(); ++i)
        gauges[i]->SetProp(PR_VALUE, PropValue::Int((frame / 40 + i) % 2 ? 1000 : 100));
    w.Frame();
  }
  state.counters["gauges"] = 20;
}
BENCHMARK(BM_TwentyGaugesAnimating)->Unit(benchmark::kMicrosecond);

void BM_TypingIntoAMemoOf2000Characters(benchmark::State& state) {
  Widgets w;
  auto* memo = dynamic_cast<TKovaMemo*>(w.scene->CreateByType(LT_MEMO));
  memo->SetParent(&w.scene->ActiveScreen());
  memo->SetBounds(40, 40, 720, 520);
  // Japanese text with a line break every 40 characters: 2,000 characters.
  const std::string line = *cp932::FromUtf8(
      "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらり");
  std::string text;
  for (int i = 0; i < 50; ++i)
    text += line + "\r\n";
  memo->SetProp(PR_TEXT, PropValue::Str(text));
  w.scene->SetFocus(memo);
  w.Frame();
  const std::string ka = *cp932::FromUtf8("か");
  int typed = 0;
  for (auto _ : state) {
    // One character typed, and one taken back every other frame, so the text stays its size.
    if (typed++ % 2 == 0)
      memo->TakeTyping({FieldInput::kText, 0, ka, 0});
    else
      memo->TakeTyping({FieldInput::kKey, 0x08, {}, 0});
    w.Frame();
  }
  state.counters["chars"] = 2000;
}
BENCHMARK(BM_TypingIntoAMemoOf2000Characters)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kova
