// Saved history, message data and read-mark records: the first byte picks the record and the
// version, the rest is the record. Reading must fail with FormatError or give an object that
// saves, loads back and saves again to the same bytes.
#include <cstdio>

#include "common/bytes.h"
#include "common/error.h"
#include "text/history.h"
#include "text/mes_data.h"

namespace {

// Versions around every gate of the three records.
constexpr int kVersions[] = {99, 100, 112, 113, 123, 124, 134};

template <typename T>
void RoundTrip(std::span<const uint8_t> data, int version) {
  T object;
  try {
    kova::ByteReader r(data, "fuzz");
    object.LoadFromStream(r, version);
  } catch (const kova::FormatError&) {
    return;
  }
  kova::ByteWriter first;
  object.SaveToStream(first);
  const kova::Bytes saved = first.Take();
  T again;
  kova::ByteReader r(saved, "saved");
  again.LoadFromStream(r, 134);
  kova::ByteWriter second;
  again.SaveToStream(second);
  if (second.Take() != saved || !r.AtEnd()) {
    std::fprintf(stderr, "a saved record changed when loaded back\n");
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  const int version = kVersions[(pick >> 2) % std::size(kVersions)];
  const std::span<const uint8_t> record(data + 1, size - 1);
  switch (pick & 3) {
    case 0:
      RoundTrip<kova::TKovaNewHistory>(record, version);
      break;
    case 1:
      RoundTrip<kova::TKovaNewMesData>(record, version);
      break;
    default:
      RoundTrip<kova::TKovaReadList>(record, version);
      break;
  }
  return 0;
}
