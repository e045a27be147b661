// Random bytes as the scene part of a game save: a load either fails with a format error and
// leaves the running scene as it was, or gives a scene that saves, draws and updates. Pictures,
// buttons and tiles find "a.vel" (three animated frames with a mask) and "k.vel" (a keyed frame)
// in the picture cache; other names are missing files.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/bytes.h"
#include "common/error.h"
#include "gfx/dibx.h"
#include "gfx/vel.h"
#include "gfx/vell_collection.h"
#include "scene/box.h"
#include "scene/control_types.h"
#include "scene/images.h"
#include "scene/motion.h"
#include "scene/scene.h"
#include "scene/services.h"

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
    scene_ = scene, id_ = id;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int version = 100 + data[0] % 40;
  static const kova::ControlTypes types = [] {
    kova::ControlTypes t;
    kova::RegisterSceneControls(t);
    return t;
  }();
  static const kova::Bytes animated = Picture(3, true), keyed = Picture(1, false);
  // The cache outlives the scene whose pictures hold its frames.
  kova::MemoryPictureSource files;
  files.Put("a.vel", animated);
  files.Put("k.vel", keyed);
  kova::TVellCollection cache(&files);
  kova::SceneServices services;
  services.pictures = &cache;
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
  for (int32_t delta : {16, 0, 1000, 16}) {
    scene.ProcessInput({}, delta);
    scene.Update();
    scene.Draw(screen);
  }
  return 0;
}
