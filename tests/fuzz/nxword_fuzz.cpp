// Stored documents: reading must fail with a FormatError or give a document that lays out and
// writes a stream which reads back to the same bytes.
#include <cstdio>

#include "common/error.h"
#include "text/layout.h"
#include "text/nxword.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kova::TNxWord doc;
  try {
    kova::ByteReader r(std::span<const uint8_t>(data, size), "f");
    doc.LoadFromStream(r);
  } catch (const kova::Error&) {
    return 0;
  }
  doc.settings.width = 100;
  doc.settings.height = 40;
  doc.imageSize = [](const std::string& p) {
    return std::pair<int32_t, int32_t>(static_cast<int32_t>(p.size()), 7);
  };
  doc.evaluate = [](const std::string& e) { return std::optional<std::string>(e); };
  doc.ExpandVars();
  kova::LayoutDocument(doc);
  const kova::Bytes once = doc.SaveToBytes();
  kova::TNxWord again;
  kova::ByteReader r(once, "once");
  again.LoadFromStream(r);
  if (!r.AtEnd() || again.SaveToBytes() != once) {
    std::fprintf(stderr, "the written stream does not read back the same\n");
    __builtin_trap();
  }
  return 0;
}
