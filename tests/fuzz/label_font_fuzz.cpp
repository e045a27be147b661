// The label lists' saved font setting: reading must fail with a format error or give a setting
// that writes and reads back unchanged at the current version.
#include <cstdio>

#include "common/bytes.h"
#include "text/label_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the version around the gates the reader tests.
  const int32_t version = 100 + data[0] % 40;
  kova::ByteReader r(std::span<const uint8_t>(data + 1, size - 1), "fuzz");
  kova::LabelFont font;
  try {
    font = kova::LabelFont::Read(r, version);
  } catch (const kova::FormatError&) {
    return 0;
  }
  kova::ByteWriter w;
  font.Write(w, kova::FontMetrics{});
  kova::ByteReader back(w.Data(), "again");
  if (!(kova::LabelFont::Read(back, 134) == font) || !back.AtEnd()) {
    std::fprintf(stderr, "label font changed through its saved form\n");
    __builtin_trap();
  }
  return 0;
}
