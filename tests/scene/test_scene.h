// A scene over its own table of the built-in types, for tests that need nothing more.
#pragma once

#include <span>

#include "common/bytes.h"
#include "scene/control_types.h"
#include "scene/scene.h"

namespace kova::test {

struct BuiltinTypes {
  ControlTypes types;
  BuiltinTypes() { RegisterSceneControls(types); }
};

// The table is a base so that it is built before the scene and outlives it.
class TestScene : private BuiltinTypes, public TKovaBaseList {
 public:
  TestScene(int32_t width, int32_t height) : TKovaBaseList(types, width, height) {}
};

// The scene part of a game save, and loading one back.
inline Bytes SaveScene(const TKovaBaseList& s) {
  ByteWriter w;
  s.SaveToStream(w);
  return w.Take();
}
inline void LoadScene(TKovaBaseList& s, const Bytes& b, int version = kSceneDataVersion) {
  ByteReader r(std::span<const uint8_t>(b), "save.dat");
  s.LoadFromStream(r, version, 0);
}

}  // namespace kova::test
