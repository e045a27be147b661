// Random bytes as the scene part of a game save: a load either fails with a format error and
// leaves the running scene as it was, or gives a scene that saves, draws and updates. The title's
// files hold "a.vel" (three animated frames with a mask), "k.vel" (a keyed frame), "p.vel" (two
// frames), a map file "z.map" and a damaged one "bad.map", a preview-menu file "m.kpm" whose two
// items use those pictures and a damaged one "bad.kpm"; other names are missing files.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "authoring/menu_source.h"
#include "common/error.h"
#include "gfx/dibx.h"
#include "gfx/vel.h"
#include "gfx/vell_collection.h"
#include "media/media_item.h"
#include "media/sound.h"
#include "scene/box.h"
#include "scene/control_types.h"
#include "scene/images.h"
#include "scene/map_regions.h"
#include "scene/motion.h"
#include "scene/scene.h"
#include "scene/services.h"
#include "text/font_pixels.h"
#include "text/text_controls.h"

namespace {

// A motion film made up from the file name: its length gives the frame count (0 included), its
// first byte the loop start and relativity, and names with a '!' fail to load.
class NameFilm : public kova::MotionFilm {
 public:
  explicit NameFilm(const std::string& name)
      : frames_(static_cast<int32_t>(name.size()) - 4),
        loopStart_(static_cast<int8_t>(name[0])),
        relative_(name[0] & 1) {}
  int32_t TotalFrames() const override { return frames_; }
  int32_t LoopStart() const override { return loopStart_; }
  bool Relative() const override { return relative_; }
  int32_t CurrentFrame() const override { return current_; }
  void SetMotionControl(kova::TKovaBaseList* scene, uint32_t id) override {
    scene_ = scene;
    id_ = id;
  }
  void SetMotionBase(kova::Point b) override { base_ = b; }
  void SetBasePriority(int32_t p) override { priority_ = p; }
  void ShowFrame(int32_t f) override {
    current_ = f;
    kova::TKovaObject* o = scene_->Get(id_);
    if (!o || !o->AsControl()) __builtin_trap();  // the film lost its control
    o->AsControl()->SetMotionPos(base_.x + f, base_.y - f);
    o->AsControl()->SetSubPriority(priority_ + f);
  }

 private:
  int32_t frames_, loopStart_;
  bool relative_;
  int32_t current_ = -1, priority_ = 0;
  kova::Point base_;
  kova::TKovaBaseList* scene_ = nullptr;
  uint32_t id_ = 0;
};

kova::Bytes Picture(int frames, bool masked) {
  kova::TVellFrameList list;
  for (int n = 0; n < frames; ++n) {
    kova::TVellFrame& f = list.AddFrame();
    f.picture.SetSize(5, 4, 24);
    f.picture.FillRect(f.picture.Bounds(), 0x102030u * static_cast<uint32_t>(n + 1));
    f.delay = 10 * n;
    if (masked) {
      f.picture.CreateAlphaPlane().FillRect({1, 1, 4, 3}, 200);
    } else {
      f.picture.SetPixel(0, 0, 0);
      f.transparentValue = 0;
    }
  }
  return list.SaveToBytes(0, 70);
}

// Two overlapping items with every picture and overlay set, the second tested by its mask.
kova::PrevMenuFile TwoItemMenu() {
  kova::PrevMenuFile menu;
  menu.width = 40;
  menu.height = 30;
  for (int k = 0; k < 2; ++k) {
    kova::PrevMenuItemRecord r;
    r.x = 8 * k;
    r.y = 4 * k;
    r.name = k == 0 ? "one" : "two";
    r.captureMask = static_cast<uint8_t>(k);
    r.normalSource = "a.vel";
    r.hoverSource = k == 0 ? "p.vel" : "";
    r.leaveSource = "k.vel";
    r.clickSource = k == 0 ? "a.vel" : "";
    r.disabledSource = r.disabledHoverSource = r.disabledLeaveSource = "p.vel";
    r.hoverOverlay = r.disabledHoverOverlay = "k.vel";
    r.leaveOverlay = r.disabledLeaveOverlay = "a.vel";
    r.clickOverlay = k == 0 ? "" : "p.vel";
    r.overlayX = 20;
    r.overlayY = 20;
    menu.items.push_back(r);
  }
  return menu;
}

// The title's files of every run.
kova::MemoryPictureSource& TitleFiles() {
  static kova::MemoryPictureSource files = [] {
    kova::MemoryPictureSource f;
    f.Put("a.vel", Picture(3, true));
    f.Put("k.vel", Picture(1, false));
    kova::TVellFrameList list;
    for (uint32_t colour : {0x3050A0u, 0xA05030u}) {
      kova::TVellFrame& frame = list.AddFrame();
      frame.picture.SetSize(12, 8, 24);
      frame.picture.FillRect(frame.picture.Bounds(), colour);
      frame.delay = 20;
    }
    f.Put("p.vel", list.SaveToBytes(0, 70));
    const std::vector<kova::MapRegion> regions = {
        kova::MapRegion::Box("a", kova::MapRegion::kRectangle, 1, 1, 5, 5),
        kova::MapRegion::Polygon("b", {{0, 7}, {11, 0}, {11, 7}})};
    f.Put("z.map", kova::WriteMapFile(regions));
    f.Put("bad.map", kova::Bytes{9, 0, 0, 0, 2, 0});
    f.Put("m.kpm", kova::authoring::WritePrevMenuFile(TwoItemMenu()));
    f.Put("bad.kpm", kova::Bytes{'K', 'o', 'v', 'a', 'P', 'r', 'e', 'v', 'M', 'e', 'n', 'u', '1',
                                 '0', '3', 1, 0, 0, 0});
    return f;
  }();
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int version = 100 + data[0] % 40;
  static const kova::ControlTypes types = [] {
    kova::ControlTypes t;
    kova::RegisterSceneControls(t);
    kova::RegisterTextControls(t);
    kova::RegisterMediaControls(t);
    return t;
  }();
  // The cache outlives the scene whose pictures hold its frames.
  kova::TVellCollection cache(&TitleFiles());
  kova::SceneServices services;
  services.files = &TitleFiles();
  services.pictures = &cache;
  services.setSelection = [](const std::string&, int32_t) {};
  // Sounds find their files but no mixer: they keep their state without playing.
  kova::MediaContext media;
  media.files = &TitleFiles();
  kova::MediaManagers managers(media);
  services.media = &managers;
  // Message boxes and labels render their glyphs; one rasteriser serves every input.
  static kova::TFontPixelManager glyphs;
  services.glyphs = &glyphs;
  kova::TKovaBaseList scene(types, 64, 48);
  services.scene = &scene;
  scene.SetServices(&services);
  scene.SetFilmLoader([](kova::TKovaBaseList&, const std::string& file) {
    if (file.find('!') != std::string::npos) throw kova::Error(file + ": no such film");
    return std::make_unique<NameFilm>(file);
  });
  auto* keep = scene.Make<kova::TKovaBox>();
  keep->SetParent(&scene.ActiveScreen());
  keep->SetName("keep");
  auto* picture = scene.Make<kova::TKovaImages>();
  picture->SetParent(keep);
  picture->SetProp(kova::PR_SOURCE, kova::PropValue::Str("a.vel"));
  kova::ByteWriter before;
  scene.SaveToStream(before);
  try {
    kova::ByteReader r(std::span<const uint8_t>(data + 1, size - 1), "fuzz");
    scene.LoadFromStream(r, version, 0);
  } catch (const kova::FormatError&) {
    kova::ByteWriter after;
    scene.SaveToStream(after);
    if (after.Data() != before.Data()) __builtin_trap();  // a failed load changed the scene
    return 0;
  }
  kova::ByteWriter w;
  scene.SaveToStream(w);
  kova::TDIBX screen(64, 48, 32);
  // The pointer moves over the loaded objects, presses both buttons and the cursor keys, so
  // that map images select, choose and close.
  std::vector<kova::InputFrame> inputs(6);
  for (size_t i = 0; i < inputs.size(); ++i) {
    inputs[i].hasMouse = true;
    inputs[i].mouseX = static_cast<int32_t>(3 + 9 * i);
    inputs[i].mouseY = static_cast<int32_t>(2 + 5 * i);
  }
  inputs[1].buttons = {{0, true}};
  inputs[2].buttons = {{0, false}};
  inputs[2].keys = {{0x28, true}, {0x0D, true}};
  inputs[3].keys = {{0x28, false}, {0x0D, false}, {0x1B, true}};
  inputs[4].buttons = {{1, true}};
  inputs[5].buttons = {{1, false}};
  const int32_t deltas[] = {16, 0, 1000, 16, 16, 16};
  for (size_t i = 0; i < inputs.size(); ++i) {
    const int32_t delta = deltas[i];
    scene.ProcessInput(inputs[i], delta);
    scene.Update();
    scene.Draw(screen);
  }
  return 0;
}
