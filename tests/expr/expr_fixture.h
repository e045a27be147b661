// A store, a dispatcher and a fixed clock for evaluating expressions in tests.
#pragma once

#include <optional>
#include <string>

#include "common/cp932.h"
#include "expr/datetime.h"
#include "expr/params.h"
#include "expr/parser.h"
#include "expr/sysfunc.h"

namespace kova::test {

// A fixed date, a mouse and keys that tests set, and @Result and @ParamStr they fill.
struct FixedHost {
  long double now = EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30);
  TCustomParam* result = nullptr;
  std::vector<std::string> params;
  bool keys[258] = {};
  int32_t mouseX = 0;
  SysVarRegistry registry;

  FixedHost() {
    registry.SetDateTime([this] { return now; });
    registry.SetResultVar([this] { return result; });
    registry.Register(kSysMouseX, SysVarSource::Int([this] { return mouseX; },
                                                    [this](int32_t v) { mouseX = v; }));
    registry.Register(kSysParamCount,
                      SysVarSource::Int([this] { return static_cast<int32_t>(params.size()); }));
    registry.Register(
        kSysParamStr,
        SysVarSource::List([this] { return static_cast<int>(params.size()); },
                           [this](int i) { return params.at(static_cast<size_t>(i)); }));
    for (const int index : {kSysKeyPush, kSysKeyClick, kSysKeyRepeat})
      registry.Register(index, SysVarSource::Keys([this](int k) { return keys[k]; }));
  }
  FixedHost(const FixedHost&) = delete;
};

struct ExprEnv {
  FixedHost host;
  TParamCollection store{&host.registry};
  TSysFuncMan funcs;
  std::string lastError;

  // The result's text in UTF-8, "<none>", or "!compile: MESSAGE"; the expression is UTF-8 too.
  std::string Eval(const std::string& utf8) {
    TKovaParser p;
    try {
      p = CompileExpression(*cp932::FromUtf8(utf8));
    } catch (const Error& e) {
      return std::string("!compile: ") + e.what();
    }
    p.Evaluate(store, funcs);
    lastError = p.LastError();
    return p.Result() ? cp932::ToUtf8(p.Result()->AsStr()) : "<none>";
  }
  int ResultType(const std::string& utf8) {
    TKovaParser p = CompileExpression(*cp932::FromUtf8(utf8));
    p.Evaluate(store, funcs);
    return p.Result() ? p.Result()->TypeCode() : -1;
  }
  TCustomParam& Var(const std::string& name, int type) {
    return store.NewVariable(name, type, 0).Value();
  }
};

}  // namespace kova::test
