// Random bytes as the stored form of a compiled expression: read, write back, evaluate. What
// loads must write a block that loads again and writes the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/bytes.h"
#include "common/error.h"
#include "expr/params.h"
#include "expr/parser.h"
#include "expr/sysfunc.h"

namespace {

kova::Bytes Written(const kova::TKovaParser& p) {
  kova::ByteWriter w;
  p.SaveToStream(w);
  return w.Take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
