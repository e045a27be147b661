// Map files of any shape: reading must fail cleanly or give regions that write back to the same
// regions, and rasterising them over a small picture must stay inside it.
#include <cstdio>

#include "common/error.h"
#include "scene/map_regions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<kova::MapRegion> regions;
  try {
    regions = kova::ReadMapFile({data, size}, "f.map");
  } catch (const kova::Error&) {
    return 0;
  }
  const kova::Bytes again = kova::WriteMapFile(regions);
  if (kova::ReadMapFile(again, "again.map") != regions) {
    std::fprintf(stderr, "map regions changed in a write and read\n");
    __builtin_trap();
  }
  const kova::MapRegionMask mask(48, 32, regions);
  for (int32_t y = -1; y <= 32; y += 3)
    for (int32_t x = -1; x <= 48; x += 5) {
      const int32_t r = mask.RegionAt(x, y);
      if (r < -1 || r >= static_cast<int32_t>(regions.size())) __builtin_trap();
    }
  return 0;
}
