// Random bytes as the saved record of an effect control: the first byte chooses the type, the
// second the data version (100 + byte mod 40), the rest is the record (after the control's own).
// A load either fails with a format error or gives a control whose record saves, loads again
// into the same bytes, and which then updates and draws.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include "common/bytes.h"
#include "common/effect_random.h"
#include "common/error.h"
#include "gfx/dibx.h"
#include "scene/control_types.h"
#include "scene/scene.h"
#include "scene/services.h"

namespace {

// The effect types, in the order the first byte chooses them.
constexpr int kEffectTypes[] = {kova::LT_FIRE, kova::LT_WAVE, kova::LT_PARTICLE};

kova::Bytes Record(const kova::TKovaControl& c) {
  kova::ByteWriter w;
  c.SaveToStream(w);
  return w.Take();
}

// A fresh control of the type under the scene's active screen.
kova::TKovaControl* NewControl(kova::TKovaBaseList& scene, int type) {
  kova::TKovaObject* o = scene.CreateByType(type);
  if (!o || !o->AsControl()) __builtin_trap();  // the type is not registered as a control
  o->AsControl()->SetParent(&scene.ActiveScreen());
  return o->AsControl();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int type = kEffectTypes[data[0] % std::size(kEffectTypes)];
  const int version = 100 + data[1] % 40;
  static const kova::ControlTypes types = [] {
    kova::ControlTypes t;
    kova::RegisterSceneControls(t);
    return t;
  }();
  kova::SeededEffectRandom random(1);
  kova::SceneServices services;
  services.effectRandom = &random;
  kova::TKovaBaseList scene(types, 64, 48);
  services.scene = &scene;
  scene.SetServices(&services);

  kova::TKovaControl* loaded = NewControl(scene, type);
  try {
    kova::ByteReader r(std::span<const uint8_t>(data + 2, size - 2), "fuzz");
    loaded->LoadFromStream(r, version, 0);
  } catch (const kova::FormatError&) {
    return 0;
  }
  // What the player writes it reads back unchanged.
  const kova::Bytes saved = Record(*loaded);
  kova::TKovaControl* again = NewControl(scene, type);
  kova::ByteReader r(std::span<const uint8_t>(saved), "saved");
  again->LoadFromStream(r, kova::kSceneDataVersion, 0);
  if (!r.AtEnd() || Record(*again) != saved) __builtin_trap();

  kova::TDIBX screen(64, 48, 32);
  const int32_t deltas[] = {16, 40, 1000, 0};
  for (int32_t delta : deltas) {
    scene.SetFrameDelta(delta);
    scene.Update();
    scene.Draw(screen);
  }
  return 0;
}
