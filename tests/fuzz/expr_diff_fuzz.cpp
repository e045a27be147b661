// The evaluator against the reference evaluator. The first byte picks the mode: a session whose
// every choice (expressions, store changes between runs) comes from the input, or the rest of
// the input as a stored expression that joins a session driven by the same bytes. Any
// difference in results, error texts or variables aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/error.h"
#include "expr/parser.h"
#include "reference/expr_diff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string diff;
  if (data[0] & 1) {
    kova::TKovaParser stored;
    try {
      stored.Load(std::span<const uint8_t>(data + 1, size - 1), "fuzz");
    } catch (const kova::Error&) {
      return 0;
    }
    kova::reference::BytesChooser choose(data + 1, size - 1);
    diff = kova::reference::RunDiffSession(choose, 48, nullptr, &stored);
  } else {
    kova::reference::BytesChooser choose(data + 1, size - 1);
    diff = kova::reference::RunDiffSession(choose, 1 << 20);
  }
  if (!diff.empty()) {
    std::fprintf(stderr, "evaluators differ:\n%s\n", diff.c_str());
    std::abort();
  }
  return 0;
}
