// Pictures made for the picture control tests: .vel bytes with frames painted by the caller, and
// a scene whose services have a picture cache over files held in memory.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gfx/vel.h"
#include "gfx/vell_collection.h"
#include "scene/services.h"
#include "scene/test_scene.h"

namespace kova::test {

// One frame per delay, w x h 24-bit, first filled with `fill`, then painted by `paint` (may be
// empty) with the frame's number.
inline Bytes MakeVel(int32_t w, int32_t h, const std::vector<int32_t>& delays, uint32_t fill,
                     const std::function<void(TVellFrame&, int)>& paint = {}) {
  TVellFrameList list;
  for (size_t n = 0; n < delays.size(); ++n) {
    TVellFrame& f = list.AddFrame();
    f.picture.SetSize(w, h, 24);
    f.picture.FillRect(f.picture.Bounds(), fill);
    f.delay = delays[n];
    if (paint) paint(f, static_cast<int>(n));
  }
  return list.SaveToBytes(0, 70);
}

// A frame with its own colour per frame: 0x100000 * (n + 1) + fill.
inline Bytes NumberedVel(int32_t w, int32_t h, const std::vector<int32_t>& delays) {
  return MakeVel(w, h, delays, 0, [](TVellFrame& f, int n) {
    f.picture.FillRect(f.picture.Bounds(), 0x100000u * static_cast<uint32_t>(n + 1));
  });
}

// The files and the cache come first so that they outlive the scene's pictures.
struct PictureFiles {
  MemoryPictureSource files;
  TVellCollection cache{&files};
  SceneServices services;
};

// A scene with services: pictures come from `files`.
class PictureScene : private PictureFiles, public TestScene {
 public:
  PictureScene(int32_t w = 320, int32_t h = 240) : TestScene(w, h) {
    services.pictures = &cache;
    services.scene = this;
    SetServices(&services);
  }
  using PictureFiles::cache;
  using PictureFiles::files;
  using PictureFiles::services;
};

}  // namespace kova::test
