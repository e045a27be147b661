// Frames of an open menu at 800x600: 50 rows with 20 shown, a scroll bar, check marks, a hover
// band and a 3 x 3 frame of cell pictures, the pointer moving over the rows. A frame is the
// scene's input, update, drawing of what changed and presenting it.
#include <benchmark/benchmark.h>

#include "common/cp932.h"
#include "gfx/screen_manager.h"
#include "gfx/vel.h"
#include "gfx/vell_collection.h"
#include "scene/box.h"
#include "scene/control_types.h"
#include "scene/scene.h"
#include "scene/services.h"
#include "text/font_pixels.h"
#include "text/menu.h"
#include "text/text_controls.h"

namespace kova {
namespace {

Bytes Picture(int32_t w, int32_t h, uint32_t colour, int frames = 1) {
  TVellFrameList list;
  for (int n = 0; n < frames; ++n) {
    TVellFrame& f = list.AddFrame();
    f.picture.SetSize(w, h, 24);
    f.picture.FillRect(f.picture.Bounds(), colour + 0x000010u * static_cast<uint32_t>(n));
    f.delay = 100;
  }
  return list.SaveToBytes(0, 70);
}

constexpr int32_t kMenuLeft = 200, kMenuTop = 60, kRows = 50, kShown = 20;

struct Stage {
  ControlTypes types;
  TFontPixelManager glyphs;
  MemoryPictureSource files;
  TVellCollection cache{&files};
  SceneServices services;
  std::unique_ptr<TKovaBaseList> scene;
  TScreenManager screens{800, 600};
  TMemoryPresentTarget shown{800, 600};
  TKovaMenu* menu = nullptr;

  Stage() {
    RegisterSceneControls(types);
    RegisterTextControls(types);
    scene = std::make_unique<TKovaBaseList>(types, 800, 600);
    const char* cells[9] = {"tl.vel", "tc.vel", "tr.vel", "cl.vel", "cc.vel",
                            "cr.vel", "bl.vel", "bc.vel", "br.vel"};
    for (int i = 0; i < 9; ++i)
      files.Put(cells[i], Picture(i == 4 ? 32 : 12, i == 4 ? 32 : 12, 0x203040u + 0x101010u * i,
                                  i == 4 ? 2 : 1));
    files.Put("scroll.vel", Picture(7 * 16, 16, 0x808080));
    files.Put("check.vel", Picture(2 * 16, 16, 0xC0C0C0));
    services.files = &files;
    services.pictures = &cache;
    services.glyphs = &glyphs;
    services.scene = scene.get();
    services.setSelection = [](const std::string&, int32_t) {};
    scene->SetServices(&services);
    screens.SetTarget(&shown);
    auto* back = scene->Make<TKovaBox>();
    back->SetParent(&scene->ActiveScreen());
    back->SetName("back");
    back->SetBounds(0, 0, 800, 600);
    back->SetProp(PR_COLOR, PropValue::Int(0x402020));
    menu = scene->Make<TKovaMenu>();
    menu->SetParent(&scene->ActiveScreen());
    menu->SetName("menu");
    menu->SetBounds(kMenuLeft, kMenuTop, 0, 0);
    for (int i = 0; i < 9; ++i)
      menu->SetProp(PR_BORDERSOURCETL + i, PropValue::Str(cells[i]));
    menu->SetProp(PR_SCROLLSOURCE, PropValue::Str("scroll.vel"));
    menu->SetProp(PR_CHECKSOURCE, PropValue::Str("check.vel"));
    std::string text;
    for (int i = 0; i < kRows; ++i)
      text += (i ? "\r\n" : "") + cp932::FromUtf8("選択肢 " + std::to_string(i)).value_or("");
    menu->SetProp(PR_TEXT, PropValue::Str(text));
    menu->SetProp(PR_ROWCOUNT, PropValue::Int(kShown));
    menu->SetProp(PR_FONTHEIGHT, PropValue::Int(20));
    menu->SetProp(PR_FONTCOLOR, PropValue::Int(0xFFFFFF));
    menu->SetProp(PR_FONTHOVERCOLOR, PropValue::Int(0x00FFFF));
    menu->SetProp(PR_FONTBORDER, PropValue::Int(1));
    menu->SetProp(PR_LINESPACE, PropValue::Int(4));
    menu->SetProp(PR_MARGINX, PropValue::Int(8));
    menu->SetProp(PR_MARGINY, PropValue::Int(4));
    menu->SetProp(PR_HOVERCOLOR, PropValue::Int(0x604020));
    menu->SetProp(PR_COLOR, PropValue::Int(0x101010));
    for (int i = 0; i < kRows; i += 3)
      menu->SetChecked(i, true);
    menu->SetPlayState(TKovaObject::kPlayNow);
    Frame(0, 0);
  }
  void Frame(int32_t x, int32_t y) {
    InputFrame in;
    in.hasMouse = true;
    in.mouseX = x;
    in.mouseY = y;
    scene->ProcessInput(in, 16);
    scene->Update();
    scene->Draw(screens.BackBuffer());
    screens.Present(scene->ActiveScreen().DirtyRects().Rects());
    scene->ClearDirty();
  }
};

// The pointer steps over the shown rows, a few pixels a frame: the hover moves every few
// frames and the menu repaints then (and when the animated middle cell changes).
void BM_OpenMenuPointerMoving(benchmark::State& state) {
  Stage s;
  const int32_t x = kMenuLeft + 40, top = kMenuTop + 20, span = s.menu->Height() - 40;
  int64_t step = 0;
  for (auto _ : state) {
    s.Frame(x, top + static_cast<int32_t>((step * 5) % span));
    ++step;
  }
  state.counters["menu_w"] = s.menu->Width();
  state.counters["menu_h"] = s.menu->Height();
}
BENCHMARK(BM_OpenMenuPointerMoving)->Unit(benchmark::kMicrosecond);

// Every frame repaints the whole screen with the menu on it: the cost of drawing it in full.
void BM_OpenMenuFullRepaint(benchmark::State& state) {
  Stage s;
  const int32_t x = kMenuLeft + 40, top = kMenuTop + 20, span = s.menu->Height() - 40;
  int64_t step = 0;
  for (auto _ : state) {
    s.scene->ActiveScreen().AddFullDirty();
    s.Frame(x, top + static_cast<int32_t>((step * 5) % span));
    ++step;
  }
}
BENCHMARK(BM_OpenMenuFullRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kova
