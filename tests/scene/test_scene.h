// A scene over its own table of the built-in types, for tests that need nothing more.
#pragma once

#include <span>

#include "common/bytes.h"
#include "common/geometry.h"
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

// A control record as version 103 wrote it: no sub-priority, tag, plus, clip, key handlers.
inline void Control103(ByteWriter& w, const std::string& name, Rect r, int children) {
  WriteSceneString(w, name);
  w.I32(7);  // priority
  for (int32_t v : {r.left, r.top, r.Width(), r.Height(), 0, 0})
    w.I32(v);
  w.U8(0);  // PosZoomed
  w.U8(1);  // Visible
  w.I32(0x0000FF);
  for (int32_t v : {0, 0, 1, 1})
    w.I32(v);
  w.U8(0);  // IgnoreMouse
  WriteSceneString(w, "");
  WriteSceneString(w, "move.ksb");  // OnMouseMove
  WriteSceneString(w, "in.ksb");    // OnMouseIn, stored since 102
  for (int i = 0; i < 7; ++i)
    WriteSceneString(w, "");
  w.I32(children);
}

}  // namespace kova::test
