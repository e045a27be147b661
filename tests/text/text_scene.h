// A scene for text controls: the built-in and the text types, and pictures from memory.
#pragma once

#include "gfx/vell_collection.h"
#include "scene/control_types.h"
#include "scene/pictures.h"
#include "scene/scene.h"
#include "scene/services.h"
#include "text/text_controls.h"

namespace kova::test {

struct TextTypes {
  ControlTypes types;
  TextTypes() {
    RegisterSceneControls(types);
    RegisterTextControls(types);
  }
};

// The types, files and cache come first so that they outlive the scene's objects.
class TextScene : private TextTypes, private PictureFiles, public TKovaBaseList {
 public:
  explicit TextScene(int32_t w = 320, int32_t h = 240) : TKovaBaseList(types, w, h) {
    services.pictures = &cache;
    services.scene = this;
    SetServices(&services);
  }
  using PictureFiles::files;
  using PictureFiles::services;

  template <typename T>
  T* Add(const std::string& name) {
    auto* obj = Make<T>();
    obj->SetParent(&ActiveScreen());
    obj->SetName(name);
    return obj;
  }
  void Step(int frames, int32_t ms = 16) {
    for (int i = 0; i < frames; ++i) {
      SetFrameDelta(ms);
      Update();
    }
  }
};

}  // namespace kova::test
