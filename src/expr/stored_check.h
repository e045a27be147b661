// Checking the stored form of a compiled expression without building its operations, for
// readers that keep the bytes and build the evaluator only when it is first run.
#pragma once

#include "common/bytes.h"

namespace kova {

// Reads past one stored expression block with the checks TKovaParser::LoadFromStream makes,
// failing with the same message at the same offset; a block it passes loads. Nothing is
// allocated for the operations.
void SkipStoredExpression(ByteReader& r);

}  // namespace kova
