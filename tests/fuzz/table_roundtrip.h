// What every table harness demands of tables that loaded: their block loads into a fresh manager
// and saves the same bytes again.
#pragma once

#include <cstdio>

#include "common/bytes.h"
#include "common/error.h"
#include "expr/tables.h"

namespace kova::fuzz {

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  __builtin_trap();
}

inline Bytes SavedTables(const TDBManager& m, bool status) {
  ByteWriter w;
  m.SaveTables(w, status);
  return w.Take();
}

inline void ExpectTablesRoundTrip(const TDBManager& m, bool status) {
  const Bytes first = SavedTables(m, status);
  TDBManager again;
  try {
    ByteReader r(first, "again");
    again.LoadTables(r, status);
  } catch (const FormatError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    Fail("a saved table block does not load");
  }
  if (SavedTables(again, status) != first) Fail("the block changed when loaded and saved again");
}

}  // namespace kova::fuzz
