// Region lists in the author's text form: compiling must fail with a source error or give a map
// file that reads back and prints as text that compiles to the same regions.
#include <cstdio>
#include <string_view>

#include "authoring/asset_forms.h"
#include "common/error.h"
#include "scene/map_regions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kova::Bytes map;
  try {
    map = kova::authoring::MapTextToMap(text, "f.kmap");
  } catch (const kova::Error&) {
    return 0;
  }
  const std::vector<kova::MapRegion> regions = kova::ReadMapFile(map, "f.map");
  const std::string printed = kova::authoring::MapToText(map, "f.map");
  if (kova::ReadMapFile(kova::authoring::MapTextToMap(printed, "printed"), "again") != regions) {
    std::fprintf(stderr, "regions changed through the text form\n");
    __builtin_trap();
  }
  return 0;
}
