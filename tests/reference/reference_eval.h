// The evaluator as it was before operands were cached: every operation resolves its variables by
// name and makes its temporaries afresh. Kept only as the yardstick that the differential test,
// the fuzz harness and the benchmarks compare the player's evaluator against.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "expr/params.h"
#include "expr/parser.h"
#include "expr/sysfunc.h"

namespace kova::reference {

class ReferenceExpr {
 public:
  // Copies the operations of a loaded expression.
  explicit ReferenceExpr(const TKovaParser& parsed);

  void Evaluate(TParamCollection& store, TSysFuncMan& funcs);
  const TCustomParam* Result() const { return result_.get(); }
  const std::string& LastError() const { return lastError_; }

 private:
  std::vector<TOpeData> ops_;
  std::unique_ptr<TCustomParam> result_;
  std::string lastError_;
};

}  // namespace kova::reference
