// A 40-track film at 800x600 (20 pictures of 256x256 with alpha moving, turning and zooming, 10
// text tracks, 10 boxes): the cost of one frame (update and draw) in owned mode, and in scene mode
// while a transition track runs; loading the film with its pictures cold and cached.
#include <benchmark/benchmark.h>

#include <memory>

#include "gfx/vel.h"
#include "gfx/vell_collection.h"
#include "scene/cinema.h"
#include "scene/control_types.h"
#include "scene/scene.h"
#include "scene/services.h"
#include "text/font_pixels.h"
#include "text/text_controls.h"

namespace kova {
namespace {

constexpr int32_t kWidth = 800, kHeight = 600, kFrames = 600;

// Builds one 256x256 frame whose fill colour scales with n + 1 (n = 1 gives 0x204060), so the 20
// files differ, and whose alpha rises along the diagonal as (x + y) / 2, from 0 at the top left to
// 255 at (255, 255).
Bytes Picture(int n) {
  TVellFrameList list;
  TVellFrame& f = list.AddFrame();
  f.picture.SetSize(256, 256, 24);
  f.picture.FillRect(f.picture.Bounds(), 0x102030u * static_cast<uint32_t>(n + 1));
  TDIBSurface& alpha = f.picture.CreateAlphaPlane();
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 256; ++x)
      alpha.SetPixel(x, y, static_cast<uint32_t>((x + y) / 2));
  f.delay = 100;
  return list.SaveToBytes(0, 70);
}

// Both films carry the same 40 tracks; scene mode differs only in its 0x203040 background instead
// of -1 and one extra transition track.
Bytes Film(bool sceneMode) {
  FilmFile f;
  f.width = kWidth;
  f.height = kHeight;
  f.backgroundColor = sceneMode ? 0x203040 : -1;
  for (int i = 0; i < 20; ++i) {
    FilmTrackRecord t;
    t.typeByte = static_cast<uint8_t>(TrackType::kPicture);
    t.length = kFrames;
    t.source = "p" + std::to_string(i) + ".vel";
    // Picture i drifts from (i*30, 0) to (i*20, 400), so picture 19 goes from (570, 0) to (380,
    // 400), while turning 360, zooming 0.5 to 1.5 about the middle of its 256x256 picture and
    // fading 255 to 64.
    t.image.startPos = {i * 30, 0};
    t.image.endPos = {i * 20, 400};
    t.image.center = {128, 128};
    t.image.endAngle = 360;
    t.image.startZoomX = t.image.startZoomY = 0.5;
    t.image.endZoomX = t.image.endZoomY = 1.5;
    t.image.startAlpha = 255;
    t.image.endAlpha = 64;
    f.tracks.push_back(t);
  }
  for (int i = 0; i < 10; ++i) {
    FilmTrackRecord t;
    t.typeByte = static_cast<uint8_t>(TrackType::kText);
    t.length = kFrames;
    t.text = "Film text " + std::to_string(i);
    t.fontHeight = 24;
    // Text rows sit 50 pixels apart (row 9 at y 450) and slide from x 10 to 500.
    t.image.startPos = {10, i * 50};
    t.image.endPos = {500, i * 50};
    f.tracks.push_back(t);
  }
  for (int i = 0; i < 10; ++i) {
    FilmTrackRecord t;
    t.typeByte = static_cast<uint8_t>(TrackType::kBox);
    t.length = kFrames;
    // Boxes of 60x40 stand 70 pixels apart and rise from y 500 to 100 while going from blue to red
    // and from alpha 255 to 128.
    t.rect.startPos = {i * 70, 500};
    t.rect.endPos = {i * 70, 100};
    t.rect.startWidth = t.rect.endWidth = 60;
    t.rect.startHeight = t.rect.endHeight = 40;
    t.startColor = 0x0000FF;
    t.endColor = 0xFF0000;
    t.startAlpha = 255;
    t.endAlpha = 128;
    f.tracks.push_back(t);
  }
  if (sceneMode) {
    FilmTrackRecord t;
    t.typeByte = static_cast<uint8_t>(TrackType::kTransition);
    t.length = kFrames;  // runs the whole film
    t.kind = 1;
    f.tracks.push_back(t);
  }
  return WriteFilmFile(f);
}

// The main scene with the title's files, a picture cache and glyphs.
struct Stage {
  // Members are built in this order and destroyed in reverse, so files exists before pictures
  // takes its address, and scene goes before the services, glyphs and pictures it was given.
  ControlTypes types;
  MemoryPictureSource files;
  // Held by pointer so BM_LoadCold can swap in an empty collection between loads.
  std::unique_ptr<TVellCollection> pictures = std::make_unique<TVellCollection>(&files);
  TFontPixelManager glyphs;
  SceneServices services;
  std::unique_ptr<TKovaBaseList> scene;
  TDIBX display;

  Stage() {
    RegisterSceneControls(types);
    RegisterTextControls(types);
    for (int i = 0; i < 20; ++i)
      files.Put("p" + std::to_string(i) + ".vel", Picture(i));
    files.Put("owned.kcm", Film(false));
    files.Put("scene.kcm", Film(true));
    scene = std::make_unique<TKovaBaseList>(types, kWidth, kHeight);
    services.files = &files;
    services.pictures = pictures.get();
    services.glyphs = &glyphs;
    services.scene = scene.get();
    scene->SetServices(&services);
    display.SetSize(kWidth, kHeight, 32);
    scene->SetDisplay(&display);
  }
  // The returned cinema is made by the scene; callers that drop it do so through
  // scene->DeleteObject.
  TKovaCinema* Cinema(const std::string& file) {
    auto* c = scene->Make<TKovaCinema>();
    c->SetParent(&scene->ActiveScreen());
    c->SetProp(PR_REPEAT, PropValue::Bool(true));
    c->SetSource(file);
    return c;
  }
  void Frame() {
    scene->SetFrameDelta(16);
    scene->Update();
    scene->Draw(display);
    scene->ClearDirty();
  }
};

// Ten untimed frames come first so the film's loading and first frames stay out of the timed loop.
void PlayFrames(benchmark::State& state, const char* file) {
  Stage stage;
  stage.Cinema(file);
  for (int i = 0; i < 10; ++i)
    stage.Frame();
  for (auto _ : state)
    stage.Frame();
}

void BM_FrameOwnedMode(benchmark::State& state) {
  PlayFrames(state, "owned.kcm");
}
BENCHMARK(BM_FrameOwnedMode)->Unit(benchmark::kMillisecond);

void BM_FrameSceneModeWithTransition(benchmark::State& state) {
  PlayFrames(state, "scene.kcm");
}
BENCHMARK(BM_FrameSceneModeWithTransition)->Unit(benchmark::kMillisecond);

// Each round a fresh collection is made outside the timing and services.pictures is pointed at it,
// since the assignment frees the old one; only making the cinema and deleting it is timed.
void BM_LoadCold(benchmark::State& state) {
  Stage stage;
  for (auto _ : state) {
    state.PauseTiming();
    stage.pictures = std::make_unique<TVellCollection>(&stage.files);
    stage.services.pictures = stage.pictures.get();
    state.ResumeTiming();
    TKovaCinema* c = stage.Cinema("owned.kcm");
    stage.scene->DeleteObject(c);
  }
}
BENCHMARK(BM_LoadCold)->Unit(benchmark::kMillisecond);

// The first cinema stays for the whole run, so each timed load is made while its 20 pictures are
// still held.
void BM_LoadCached(benchmark::State& state) {
  Stage stage;
  stage.Cinema("owned.kcm");  // holds the pictures
  for (auto _ : state) {
    TKovaCinema* c = stage.Cinema("owned.kcm");
    stage.scene->DeleteObject(c);
  }
}
BENCHMARK(BM_LoadCached)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kova
