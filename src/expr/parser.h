// The expression compiler (source text to a flat list of three-address operations), the stored
// form of compiled expressions, and the evaluator that runs them against the variable store.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "expr/params.h"

namespace kova {

class TSysFuncMan;

enum OpCode : uint8_t {
  kOpAssign = 1,
  kOpAdd,
  kOpSub,
  kOpMul,
  kOpDiv,
  kOpMod,
  kOpOr,
  kOpAnd,
  kOpXor,
  kOpDim,
  kOpCall,
  kOpEq,
  kOpGt,
  kOpLt,
  kOpGe,
  kOpLe,
  kOpShl,
  kOpShr,
  kOpConcat,
  kOpNe,
  kOpLast = kOpNe
};
// The name of an operation code in messages ("+", "dim", ...; "" for 0, 1 and 11).
std::string OpName(int code);

inline constexpr int kMaxCompileDepth = 256;

struct TBuildOpeData {
  uint8_t code = 0;
  std::string dest;
  // For code 11 the first text is the function name.
  std::vector<std::string> operands;
};

class TBuildKovaParser {
 public:
  // Throws Error with one of the compile error texts.
  void Compile(const std::string& text);
  // The stored form; refuses unknown function names and wrong argument counts.
  void SaveToStream(ByteWriter& w) const;
  Bytes Save() const {
    ByteWriter w;
    SaveToStream(w);
    return w.Take();
  }
  const std::vector<TBuildOpeData>& Ops() const { return ops_; }
  void Clear() {
    ops_.clear();
    counter_ = 0;
  }

 private:
  void CompileText(std::u16string text, int depth);
  std::u16string ProcessArgument(std::u16string arg, int depth);
  void Reduce(std::vector<std::u16string> tokens, const std::u16string& whole);
  std::u16string NewTemp();
  std::u16string NewElementTemp();
  void Emit(uint8_t code, const std::u16string& dest, const std::vector<std::u16string>& operands);
  void RemoveRedundantCopies();

  std::vector<TBuildOpeData> ops_;
  int counter_ = 0;
};

// An integer, float or flag scalar held by value: a plain constant, or a temporary that no
// operation has needed as a variable yet.
// A union, so copying one moves bytes rather than loading and storing an 80-bit float.
struct ExprScalar {
  union {
    int32_t i = 0;  // integers, and flags as 0 or 1
    long double f;  // floats
  };
  uint8_t type = 0;  // kTypeInt, kTypeFloat or kTypeFlag; 0: not such a scalar
};

struct TOpeData {
  uint8_t code = 0;
  std::string dest;
  uint8_t func = 0;
  // Constants (TParamInt/Float/Flag/Str) or reference operands (TParamVar naming a variable).
  std::vector<std::unique_ptr<TCustomParam>> operands;
  bool destIsTemp = false;
};

class TKovaParser {
 public:
  TKovaParser() = default;
  TKovaParser(const TKovaParser& other) { Assign(other); }
  TKovaParser& operator=(const TKovaParser& other) {
    if (this != &other) Assign(other);
    return *this;
  }

  // Clears and reads the stored form; every count, length and operand kind is checked.
  // Unknown operation codes and function indices are kept: they fail (or do nothing) when run.
  void LoadFromStream(ByteReader& r);
  void Load(std::span<const uint8_t> data, const std::string& name = "expression") {
    ByteReader r(data, name);
    LoadFromStream(r);
  }
  void SaveToStream(ByteWriter& w) const;
  void Assign(const TKovaParser& other);

  // Runs the operations; a failure stops the run silently (LastError tells which). Afterwards
  // Result() is the value of a plain expression, or none; it stays valid until the next run.
  void Evaluate(TParamCollection& store, TSysFuncMan& funcs);
  const TCustomParam* Result() const { return hasResult_ ? result_.get() : nullptr; }
  const std::string& LastError() const { return lastError_; }
  const std::vector<TOpeData>& Ops() const { return ops_; }

 private:
  // What a name found the last time it was looked up in a store, valid while the store's
  // generation is the same.
  struct NameCache {
    TParamCollectionItem* item = nullptr;
    uint64_t generation = 0;
  };
  using Scalar = ExprScalar;
  // The evaluator's side of one operand, made on the first run.
  struct Operand {
    TCustomParam* param = nullptr;      // the operation's own operand: a constant or a reference
    const std::string* name = nullptr;  // the variable a reference names; null for constants
    int temp = -1;                      // the temporary of that name, if the expression makes one
    NameCache cache;
    Scalar constant;  // a plain constant's value
  };
  // The evaluator's side of an operation. All of an expression's steps, operands and call
  // arguments lie in three arrays, so a run reads few cache lines.
  struct Step {
    uint32_t first = 0;  // its operands in operands_ and args_
    uint32_t count = 0;
    const std::string* dest = nullptr;
    int destTemp = -1;  // the temporary of the destination's name, if the expression makes one
    NameCache destCache;
    uint8_t code = 0;
    // For a copy, arithmetic, comparison or concatenation with exactly its operands: whether
    // the scalar path, the text path (or both) may run it without binding anything.
    bool scalarPath = false;
    bool textPath = false;
    // A string constant copied into a temporary that keeps it: the copy was made once.
    bool keptConstant = false;
    // Calls and element references hand the operands themselves on, so they bind them.
    bool bindsOperands = false;
  };
  // A temporary: made once, re-typed when a run needs another type, fresh in every run. Until
  // something needs it as a variable, an integer, float or flag result stays in `scalar`.
  struct Temp {
    std::unique_ptr<TParamCollectionItem> item;
    const std::string* name = nullptr;
    uint32_t run = 0;  // the run that made it; live only in that run
    bool held = false;
    Scalar scalar;
  };

  // Where a direct operation writes: a temporary it makes, a held scalar or a variable's value.
  struct Destination {
    Temp* fresh = nullptr;
    Temp* held = nullptr;
    TCustomParam* value = nullptr;
  };

  void Plan();
  // Gives string constants that no operation changes their temporaries once, ahead of all runs.
  void KeepConstants();
  // Runs an operation the scalar path left: a kept constant, the text path, else the general.
  void RunOp(size_t k, TParamCollection& store, TSysFuncMan& funcs);
  // The scalar and text paths: false, having changed nothing a run can see, when the operands or
  // the destination need the general path.
  bool RunScalar(Step& step, TParamCollection& store);
  bool RunText(Step& step, TParamCollection& store);
  bool ReadScalar(Operand& od, TParamCollection& store, Scalar& out);
  // The type of the value read as text (0: none such).
  int ReadText(Operand& od, TParamCollection& store, std::string& buf, std::string_view& out);
  bool FindDestination(Step& step, TParamCollection& store, Destination& out);
  TParamCollectionItem* Cached(TParamCollection& store, const std::string& name, NameCache& cache);
  TParamCollectionItem* Lookup(TParamCollection& store, const std::string& name, int temp,
                               NameCache& cache);
  TParamCollectionItem& MakeTemp(int slot, int type);
  // A string temporary made live for the text path, whose text it replaces.
  TCustomParam& FreshStringTemp(int slot);
  // The variable of a live temporary, made from its held scalar when it has one.
  TParamCollectionItem& TempItem(int slot);
  // Drops the plan, the temporaries and the result (the operations changed).
  void ForgetRuns();
  void TakeResult();

  std::vector<TOpeData> ops_;
  // Empty until the first run.
  std::vector<Step> steps_;
  std::vector<Operand> operands_;
  std::vector<TCustomParam*> args_;
  std::vector<Temp> temps_;
  std::string text_;  // the text path's scratch buffers, kept for their capacity
  std::string leftText_;
  std::string rightText_;
  int argTemp_ = -1;  // the temporary holding a plain expression's value; -1: none
  uint32_t run_ = 0;
  bool running_ = false;
  std::unique_ptr<TCustomParam> result_;
  bool hasResult_ = false;
  std::string lastError_;
};

// Compiles text through the stored form, as callers that compile at run time do.
TKovaParser CompileExpression(const std::string& text);

}  // namespace kova
