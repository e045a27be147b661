// Random bytes as the variable part of a game save and of the status data. What loads must save
// a record list that loads into a fresh store and saves the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/bytes.h"
#include "common/error.h"
#include "expr/params.h"

namespace {

kova::Bytes Saved(const kova::TParamCollection& store, bool status) {
  kova::ByteWriter w;
  if (status)
    store.SaveStatusVars(w);
  else
    store.SaveGameVars(w);
  return w.Take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int version = 100 + data[0] % 40;
  const bool status = data[0] & 0x80;
  kova::TParamCollection store;
  try {
    kova::ByteReader r(std::span<const uint8_t>(data + 1, size - 1), "fuzz");
    if (status)
      store.LoadStatusVars(r, version);
    else
      store.LoadGameVars(r, version);
  } catch (const kova::FormatError&) {
    return 0;
  }
  for (int i = 0; i < store.Count(); ++i) {
    try {
      (void)store.At(i).Value().AsStr();
    } catch (const kova::Error&) {
    }
  }
  // A record flagged for the other list loads but is not saved with this one (and references
  // to it come back unbound): such input is normalised by one round first.
  bool mixed = false;
  for (int i = 0; i < store.Count(); ++i)
    if (!store.At(i).IsSystem() && store.At(i).status != status) mixed = true;
  kova::Bytes first = Saved(store, status);
  for (int round = mixed ? 0 : 1; round < 2; ++round) {
    kova::TParamCollection again;
    try {
      kova::ByteReader r(first, "again");
      // Saves are written in the newest format, so they are read back as such.
      if (status)
        again.LoadStatusVars(r, 139);
      else
        again.LoadGameVars(r, 139);
    } catch (const kova::FormatError& e) {
      std::fprintf(stderr, "a saved record list does not load: %s\n", e.what());
      __builtin_trap();
    }
    const kova::Bytes next = Saved(again, status);
    if (round == 0) {
      first = next;
    } else if (next != first) {
      std::fprintf(stderr, "the saved records changed when loaded and saved again\n");
      __builtin_trap();
    }
  }
  return 0;
}
