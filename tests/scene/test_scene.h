// A scene over its own table of the built-in types, for tests that need nothing more.
#pragma once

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

}  // namespace kova::test
