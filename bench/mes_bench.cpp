// A frame of a typing message box at 800x600: the scene's update (typing, fading), drawing of
// what changed and presenting it, with the page's glyphs rendered once when it begins.
#include <benchmark/benchmark.h>

#include "common/cp932.h"
#include "gfx/screen_manager.h"
#include "scene/box.h"
#include "scene/control_types.h"
#include "scene/scene.h"
#include "scene/services.h"
#include "text/font_pixels.h"
#include "text/message_box.h"
#include "text/text_controls.h"

namespace kova {
namespace {

struct Stage {
  ControlTypes types;
  TFontPixelManager glyphs;
  SceneServices services;
  std::unique_ptr<TKovaBaseList> scene;
  TScreenManager screens{800, 600};
  TMemoryPresentTarget shown{800, 600};
  TKovaMes* box = nullptr;

  explicit Stage(int32_t border) {
    RegisterSceneControls(types);
    RegisterTextControls(types);
    scene = std::make_unique<TKovaBaseList>(types, 800, 600);
    services.glyphs = &glyphs;
    services.scene = scene.get();
    services.textWait = [] { return 30; };
    scene->SetServices(&services);
    screens.SetTarget(&shown);
    auto* back = scene->Make<TKovaBox>();
    back->SetParent(&scene->ActiveScreen());
    back->SetName("back");
    back->SetBounds(0, 0, 800, 600);
    back->SetProp(PR_COLOR, PropValue::Int(0x402020));
    box = scene->Make<TKovaMes>();
    box->SetParent(&scene->ActiveScreen());
    box->SetName("mes");
    box->SetProp(PR_LEFT, PropValue::Int(20));
    box->SetProp(PR_TOP, PropValue::Int(380));
    box->SetProp(PR_WIDTH, PropValue::Int(760));
    box->SetProp(PR_HEIGHT, PropValue::Int(200));
    box->SetProp(PR_FONTHEIGHT, PropValue::Int(24));
    box->SetProp(PR_FONTCOLOR, PropValue::Int(0xFFFFFF));
    box->SetProp(PR_FONTBORDER, PropValue::Int(border));
    box->SetProp(PR_DELAY, PropValue::Int(100));
  }
  void Frame() {
    InputFrame in;
    scene->ProcessInput(in, 16);
    scene->Update();
    scene->Draw(screens.BackBuffer());
    screens.Present(scene->ActiveScreen().DirtyRects().Rects());
    scene->ClearDirty();
  }
};

// About 120 characters: four rows of a 760-pixel box at size 24, with ruby and a coloured word.
std::string PageText() {
  std::string text;
  for (int i = 0; i < 4; ++i)
    text += "吾輩は<RUBY VALUE=\"ねこ\">猫</RUBY>である。名前は<FONT COLOR=\"#FFD040\">まだ</FONT>"
            "無い。どこで生れたかとんと見当がつかぬ。";
  return cp932::FromUtf8(text).value_or(std::string());
}

// Frames of a page being typed: the page starts again (and is rendered again) when it is
// finished, so the figure includes the page renders at their share.
void BM_TypingMessageBox(benchmark::State& state) {
  Stage s(static_cast<int32_t>(state.range(0)));
  const std::string text = PageText();
  s.box->SetText(text);
  int frames = 0;
  for (auto _ : state) {
    s.Frame();
    ++frames;
    if (s.box->PageFinished()) {
      s.box->SetText(text);
      state.counters["pages"] += 1;
    }
  }
  state.counters["frames"] = frames;
}
BENCHMARK(BM_TypingMessageBox)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

// The render of one page's glyphs into the atlases (once per page), cached glyphs.
void BM_RenderPage(benchmark::State& state) {
  Stage s(static_cast<int32_t>(state.range(0)));
  const std::string text = PageText();
  s.box->SetText(text);
  s.Frame();
  for (auto _ : state) {
    s.box->SetProp(PR_FONTCOLOR, PropValue::Int(0xFFFFFE));  // renders again on the next draw
    s.box->SetProp(PR_FONTCOLOR, PropValue::Int(0xFFFFFF));
    s.Frame();
  }
}
BENCHMARK(BM_RenderPage)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kova
