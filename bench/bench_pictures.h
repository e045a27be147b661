// Pictures the scene benchmarks load: layered pictures made in memory.
#pragma once

#include <cstdint>

#include "common/bytes.h"
#include "gfx/vel.h"

namespace kova::bench {

// A w x h picture of `frames` frames, 50 ms each, with a soft alpha plane when asked.
inline Bytes Picture(int32_t w, int32_t h, int frames, bool alpha) {
  TVellFrameList list;
  for (int n = 0; n < frames; ++n) {
    TVellFrame& f = list.AddFrame();
    f.picture.SetSize(w, h, 24);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        f.picture.SetPixel(x, y, static_cast<uint32_t>((x * 4 + n * 40) << 16 | y << 8 | 0x40));
    f.delay = 50;
    if (alpha) {
      TDIBSurface& a = f.picture.CreateAlphaPlane();
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          a.SetPixel(x, y, static_cast<uint32_t>((x + y) * 255 / (w + h)));
    }
  }
  return list.SaveToBytes(1, 0);
}

}  // namespace kova::bench
