// Random bytes as the stored form of a compiled expression: read, write back, evaluate. What
// loads must write a block that loads again and writes the same bytes. Skipping the block
// without building it (as pages do) must end where the loader ends or fail as it fails.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/bytes.h"
#include "common/error.h"
#include "expr/params.h"
#include "expr/parser.h"
#include "expr/stored_check.h"
#include "expr/sysfunc.h"

namespace {

kova::Bytes Written(const kova::TKovaParser& p) {
  kova::ByteWriter w;
  p.SaveToStream(w);
  return w.Take();
}

// Where a reading of the bytes ended, or the message it failed with (offset included).
template <typename Read>
std::string Outcome(std::span<const uint8_t> data, Read read) {
  kova::ByteReader r(data, "fuzz");
  try {
    read(r);
  } catch (const kova::FormatError& e) {
    return std::string("refused: ") + e.what();
  }
  return "ends at " + std::to_string(r.Pos());
}

void CheckSkippingAgrees(std::span<const uint8_t> data) {
  const std::string loaded =
      Outcome(data, [](kova::ByteReader& r) { kova::TKovaParser().LoadFromStream(r); });
  const std::string skipped = Outcome(data, kova::SkipStoredExpression);
  if (loaded != skipped) {
    std::fprintf(stderr, "the loader and the check disagree:\n  %s\n  %s\n", loaded.c_str(),
                 skipped.c_str());
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckSkippingAgrees(std::span<const uint8_t>(data, size));
  kova::TParamCollection store;
  store.NewVariable("a", kova::kTypeInt, 0).Value().SetDims({3, 4});
  store.NewVariable("s", kova::kTypeStr, 0).Value().SetStr("abc");
  kova::TSysFuncMan funcs;
  kova::TKovaParser p;
  try {
    p.Load(std::span<const uint8_t>(data, size), "fuzz");
  } catch (const kova::FormatError&) {
    return 0;
  }
  const kova::Bytes first = Written(p);
  kova::TKovaParser again;
  try {
    again.Load(first, "again");
  } catch (const kova::FormatError& e) {
    std::fprintf(stderr, "a written block does not load: %s\n", e.what());
    __builtin_trap();
  }
  if (Written(again) != first || again.Ops().size() != p.Ops().size()) {
    std::fprintf(stderr, "the written block changed when read and written again\n");
    __builtin_trap();
  }
  p.Evaluate(store, funcs);
  return 0;
}
