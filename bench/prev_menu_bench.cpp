// Preview menus: loading a menu of 50 items that name 10 pictures of 128 x 64 each (500
// pictures), with the picture cache cold (every picture decoded) and warm (another menu holds
// them); and a frame at 800 x 600 in which the hover moves to another item, starting the old
// item's leave animation and overlay and the new item's hover picture and overlay.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "authoring/menu_source.h"
#include "gfx/dibx.h"
#include "gfx/vel.h"
#include "gfx/vell_collection.h"
#include "scene/control_types.h"
#include "scene/prev_menu.h"
#include "scene/scene.h"
#include "scene/services.h"

namespace kova {
namespace {

constexpr int kItems = 50;
constexpr const char* kKinds[] = {"n", "h", "l", "c", "d", "ho", "lo", "co", "dho", "dlo"};

Bytes Picture(uint32_t colour, int frames) {
  TVellFrameList list;
  for (int i = 0; i < frames; ++i) {
    TVellFrame& f = list.AddFrame();
    f.picture.SetSize(128, 64, 24);
    f.picture.FillRect(f.picture.Bounds(), colour + static_cast<uint32_t>(i));
    f.picture.CreateAlphaPlane().FillRect({0, 0, 128, 64}, 220);
    f.delay = 40;
  }
  return list.SaveToBytes(0, 70);
}

// Items in a grid of 128 x 64 cells over 800 x 600; every item's ten pictures are its own, the
// leave animation three frames long.
MemoryPictureSource MenuFiles() {
  MemoryPictureSource files;
  PrevMenuFile menu;
  menu.width = 800;
  menu.height = 600;
  for (int k = 0; k < kItems; ++k) {
    const std::string stem = "i" + std::to_string(k) + "_";
    for (int kind = 0; kind < 10; ++kind)
      files.Put(stem + kKinds[kind] + ".vel",
                Picture(0x203040u * static_cast<uint32_t>(kind + 1) + static_cast<uint32_t>(k),
                        kind == 2 ? 3 : 1));
    PrevMenuItemRecord r;
    r.x = (k % 6) * 130;
    r.y = (k / 6) * 66;
    r.name = "item" + std::to_string(k);
    r.normalSource = stem + "n.vel";
    r.hoverSource = stem + "h.vel";
    r.leaveSource = stem + "l.vel";
    r.clickSource = stem + "c.vel";
    r.disabledSource = stem + "d.vel";
    r.hoverOverlay = stem + "ho.vel";
    r.leaveOverlay = stem + "lo.vel";
    r.clickOverlay = stem + "co.vel";
    r.disabledHoverOverlay = stem + "dho.vel";
    r.disabledLeaveOverlay = stem + "dlo.vel";
    r.overlayX = 600;
    r.overlayY = 530;
    menu.items.push_back(r);
  }
  files.Put("menu.kpm", authoring::WritePrevMenuFile(menu));
  return files;
}

struct MenuScene {
  ControlTypes types;
  SceneServices services;
  std::unique_ptr<TKovaBaseList> scene;

  explicit MenuScene(MemoryPictureSource& files, TVellCollection& cache) {
    RegisterSceneControls(types);
    scene = std::make_unique<TKovaBaseList>(types, 800, 600);
    services.files = &files;
    services.pictures = &cache;
    services.scene = scene.get();
    scene->SetServices(&services);
  }
  ~MenuScene() { scene.reset(); }
  TKovaPrevMenu* NewMenu() {
    auto* m = dynamic_cast<TKovaPrevMenu*>(scene->CreateByType(LT_PREVMENU));
    m->SetParent(&scene->ActiveScreen());
    m->SetSource("menu.kpm");
    return m;
  }
};

void BM_LoadFiftyItemMenuCold(benchmark::State& state) {
  MemoryPictureSource files = MenuFiles();
  for (auto _ : state) {
    state.PauseTiming();
    auto cache = std::make_unique<TVellCollection>(&files);
    auto s = std::make_unique<MenuScene>(files, *cache);
    state.ResumeTiming();
    benchmark::DoNotOptimize(s->NewMenu());
    state.PauseTiming();
    s.reset();
    cache.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadFiftyItemMenuCold)->Unit(benchmark::kMillisecond);

void BM_LoadFiftyItemMenuWarm(benchmark::State& state) {
  MemoryPictureSource files = MenuFiles();
  TVellCollection cache(&files);
  MenuScene holder(files, cache);
  holder.NewMenu();  // keeps every picture in the cache
  MenuScene s(files, cache);
  for (auto _ : state) {
    TKovaPrevMenu* m = s.NewMenu();
    benchmark::DoNotOptimize(m);
    state.PauseTiming();
    s.scene->DeleteObject(m);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadFiftyItemMenuWarm)->Unit(benchmark::kMillisecond);

// One frame (update and drawing) in which the hover moves between two items, each time starting
// a leave animation with its overlay and a hover picture with its overlay.
void BM_HoverChangeFrame(benchmark::State& state) {
  MemoryPictureSource files = MenuFiles();
  TVellCollection cache(&files);
  MenuScene s(files, cache);
  TKovaPrevMenu* m = s.NewMenu();
  TDIBX display(800, 600, 32);
  const auto frame = [&] {
    s.scene->SetFrameDelta(16);
    s.scene->Update();
    s.scene->Draw(display);
    s.scene->ClearDirty();
  };
  s.scene->ActiveScreen().AddFullDirty();
  frame();
  int32_t next = 7;
  for (auto _ : state) {
    m->SetHover(next);
    frame();
    next = next == 7 ? 20 : 7;
  }
}
BENCHMARK(BM_HoverChangeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kova
