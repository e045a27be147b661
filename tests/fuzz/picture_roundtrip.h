// The pixel round trip the picture harnesses check: a decoded picture written as PNG and read
// back must give the same colours and alpha, or the harness traps.
#pragma once

#include <cstdint>
#include <cstdio>

#include "gfx/codecs.h"
#include "gfx/surface.h"

namespace kova::fuzz {

inline uint32_t AlphaAt(const TDIBSurface& pic, int32_t x, int32_t y) {
  const TDIBSurface* plane = pic.AlphaPlane();
  return plane ? plane->GetPixel(x, y) & 0xFF : 0xFF;
}

// Small pictures only, so that single inputs stay fast.
inline void CheckPngRoundTrip(const TDIBSurface& pic) {
  if (pic.Empty() || int64_t{pic.Width()} * pic.Height() > 1 << 16) return;
  const TDIBSurface again = ReadPng(WritePng(pic), "again.png");
  if (again.Width() != pic.Width() || again.Height() != pic.Height()) {
    std::fprintf(stderr, "PNG round trip changed the size\n");
    __builtin_trap();
  }
  for (int32_t y = 0; y < pic.Height(); ++y)
    for (int32_t x = 0; x < pic.Width(); ++x) {
      const uint32_t a = pic.NativeToRGB(pic.GetPixel(x, y));
      const uint32_t b = again.NativeToRGB(again.GetPixel(x, y));
      if (a != b || AlphaAt(pic, x, y) != AlphaAt(again, x, y)) {
        std::fprintf(stderr, "PNG round trip changed pixel (%d, %d): %06x/%02x -> %06x/%02x\n", x,
                     y, a, AlphaAt(pic, x, y), b, AlphaAt(again, x, y));
        __builtin_trap();
      }
    }
}

}  // namespace kova::fuzz
