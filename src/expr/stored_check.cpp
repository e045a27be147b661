#include "expr/stored_check.h"

#include <cmath>
#include <string>

#include "expr/parser.h"
#include "expr/value.h"

namespace kova {
namespace {

// A length-prefixed string as ByteReader::LpString reads it: a length of 0 or less is empty.
void SkipLpString(ByteReader& r) {
  const int32_t n = r.I32();
  if (n <= 0) return;
  r.Need(static_cast<size_t>(n), "string");
  r.Skip(static_cast<size_t>(n));
}

void SkipOperand(ByteReader& r) {
  const uint8_t kind = r.U8();
  switch (kind) {
    case kTypeVar:
    case kTypeStr:
      SkipLpString(r);
      break;
    case kTypeInt:
      r.I32();
      break;
    case kTypeFloat:
      if (!std::isfinite(r.F80())) r.Fail("float constant is not finite");
      break;
    case kTypeFlag:
      r.U8();
      break;
    default:
      r.Fail("invalid operand kind " + std::to_string(kind));
  }
}

}  // namespace

void SkipStoredExpression(ByteReader& r) {
  // The smallest sizes are the loader's: an operation is a code, an empty destination and no
  // operands; an operand is a kind byte and a flag.
  const uint32_t n = r.Count(r.U32(), 1 + 4 + 4, "operation");
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t code = r.U8();
    SkipLpString(r);
    const uint32_t k = r.Count(r.U32(), 2, "operand");
    if (code == kOpCall) r.U8();
    for (uint32_t j = 0; j < k; ++j)
      SkipOperand(r);
  }
}

}  // namespace kova
