/*
 * Gives a separate evaluator for the player's compiled operation lists: ReferenceExpr copies the
 * parser's operations once, and Evaluate runs them in order against a store and a function
 * dispatcher. For each operation it binds the reference operands by name, finds or creates the
 * destination, computes into it, and unbinds the operands on the way out. Temporaries live only
 * within one run. An Error, allocation failure or length error ends the run with its text in
 * lastError_. A run that ends by assigning to ____arg yields a copy of that temporary as the
 * result.
 */
#include "reference/reference_eval.h"

#include <climits>

#include "common/cp932.h"
#include "common/error.h"
#include "expr/convert.h"

namespace kova::reference {

namespace {

bool IsTempName(std::string_view s) {
  // Names that start with four underscores; a shorter name compares as its whole text and is never
  // a temporary.
  return s.substr(0, 4) == "____";
}

}  // namespace

// Each reference operand is rebuilt as a new TParamVar holding only its target name, so nothing
// bound in the parser's operands carries over; every other operand is cloned.
ReferenceExpr::ReferenceExpr(const TKovaParser& parsed) {
  for (const TOpeData& o : parsed.Ops()) {
    TOpeData c;
    c.code = o.code;
    c.dest = o.dest;
    c.func = o.func;
    c.destIsTemp = o.destIsTemp;
    for (const auto& v : o.operands) {
      if (auto* ref = dynamic_cast<const TParamVar*>(v.get())) {
        auto r = std::make_unique<TParamVar>();
        r->SetTargetName(ref->TargetName());
        c.operands.push_back(std::move(r));
      } else {
        c.operands.push_back(v->Clone());
      }
    }
    ops_.push_back(std::move(c));
  }
}

// ---- evaluator ----

namespace {

// The temporaries of one evaluation. Each run has its own, so a nested run (Calc, a text that
// expands variables) never overwrites the temporaries of the run that started it.
class Temps {
 public:
  // Linear search in creation order; the first temporary with the name wins.
  TParamCollectionItem* Find(const std::string& name) const {
    for (const auto& t : items_)
      if (t->Name() == name) return t.get();
    return nullptr;
  }
  // Items are held by unique_ptr, so the returned reference stays valid when later Adds grow the
  // vector.
  TParamCollectionItem& Add(std::unique_ptr<TParamCollectionItem> item) {
    items_.push_back(std::move(item));
    return *items_.back();
  }

 private:
  std::vector<std::unique_ptr<TParamCollectionItem>> items_;
};

[[noreturn]] void Missing(const std::string& name) {
  throw Error("\"" + cp932::ToUtf8(name) + "\" 変数がありません");
}

// The message lists the destination, the operation name and each operand: a reference's target
// name, or the value text otherwise.
[[noreturn]] void BadOperation(const TOpeData& op) {
  std::string msg =
      "不正な式\r\n\r\n代入先:" + cp932::ToUtf8(op.dest) + "演算タイプ:" + OpName(op.code);
  for (const auto& o : op.operands) {
    msg += "\r\n";
    if (auto* ref = dynamic_cast<const TParamVar*>(o.get()))
      msg += cp932::ToUtf8(ref->TargetName());
    else
      msg += cp932::ToUtf8(o->AsStr());
  }
  throw Error(msg);
}

// Unbinds the reference operands of an operation when it ends, however it ends.
class BoundOperands {
 public:
  explicit BoundOperands(TOpeData& op) : op_(op) {}
  // Runs on scope exit, also when an Error leaves the operation, so between runs no stored operand
  // stays bound to a store item that a later change may free.
  ~BoundOperands() {
    for (auto& o : op_.operands)
      if (o->IsReference()) static_cast<TParamVar*>(o.get())->Unbind();
  }

 private:
  TOpeData& op_;
};

// Hardened: integers wrap in unsigned 32 bits and division by zero or INT_MIN / -1 (and % -1)
// fails the expression, because signed overflow and a trapping divide must not reach the CPU.
int32_t IntOp(uint8_t code, int32_t l, int32_t r) {
  // Add, subtract and multiply wrap in unsigned arithmetic, e.g. 2147483647 + 1 gives -2147483648.
  const auto ul = static_cast<uint32_t>(l), ur = static_cast<uint32_t>(r);
  switch (code) {
    case kOpAdd:
      return static_cast<int32_t>(ul + ur);
    case kOpSub:
      return static_cast<int32_t>(ul - ur);
    case kOpMul:
      return static_cast<int32_t>(ul * ur);
    case kOpDiv:
    case kOpMod:
      if (r == 0) throw Error("0 で除算しました");
      // The one quotient that does not fit 32 bits fails like a division by zero.
      if (l == INT32_MIN && r == -1) throw Error("整数のオーバーフローです");
      // C++ division truncates toward zero: -7 / 2 is -3 and -7 % 2 is -1.
      return code == kOpDiv ? l / r : l % r;
    default:
      return 0;
  }
}

// Hardened: a float result that is not finite fails the expression, because NaN and infinity
// would spread into variables and texts.
long double FloatOp(uint8_t code, long double l, long double r) {
  switch (code) {
    case kOpAdd:
      return CheckFinite(l + r);
    case kOpSub:
      return CheckFinite(l - r);
    case kOpMul:
      return CheckFinite(l * r);
    // The caller only passes add, subtract, multiply or divide here, so only division reaches the
    // default.
    default:
      if (r == 0) throw Error("0 で除算しました");
      return CheckFinite(l / r);
  }
}

template <typename T>
bool Compare(uint8_t code, const T& l, const T& r) {
  switch (code) {
    case kOpEq:
      return l == r;
    case kOpGt:
      return l > r;
    case kOpLt:
      return l < r;
    case kOpGe:
      return l >= r;
    case kOpLe:
      return l <= r;
    default:
      return l != r;
  }
}

// Checked before l or r is read: assignment needs one operand, a call none, and every other code
// two, which covers the later uses of l and r.
size_t OperandsNeeded(uint8_t code) {
  switch (code) {
    case kOpAssign:
      return 1;
    case kOpCall:
      return 0;
    default:
      return 2;
  }
}

}  // namespace

void ReferenceExpr::Evaluate(TParamCollection& store, TSysFuncMan& funcs) {
  result_.reset();
  lastError_.clear();
  Temps temps;
  // Only names that start with four underscores look in this run's temporaries first; all other
  // names, and temporary names this run has not made, go to the store.
  auto resolve = [&](const std::string& name) -> TParamCollectionItem* {
    if (IsTempName(name))
      if (TParamCollectionItem* t = temps.Find(name)) return t;
    return store.FindItem(name);
  };

  bool failed = false;
  try {
    for (TOpeData& op : ops_) {
      // Declared first in the loop body, so unbinding follows the compute step and also happens
      // when any step throws.
      BoundOperands unbind(op);
      if (op.operands.size() < OperandsNeeded(op.code)) BadOperation(op);
      // 1. Bind the reference operands.
      for (auto& o : op.operands) {
        if (!o->IsReference()) continue;
        auto* ref = static_cast<TParamVar*>(o.get());
        TParamCollectionItem* it = resolve(ref->TargetName());
        if (!it) Missing(ref->TargetName());
        const TCustomParam& v = it->Value();
        // When the target is itself a reference, its element index is carried over; otherwise the
        // binding is to index 0.
        ref->Bind(it, v.IsReference() ? static_cast<const TParamVar&>(v).ElementIndex() : 0);
      }
      TCustomParam* l = op.operands.size() > 0 ? op.operands[0].get() : nullptr;
      TCustomParam* r = op.operands.size() > 1 ? op.operands[1].get() : nullptr;

      // 2. Create a temporary destination of the operation's type.
      TParamCollectionItem* dest = op.destIsTemp ? temps.Find(op.dest) : nullptr;
      // A temporary is made only when this run has none of that name and the store has no variable
      // of it; a store variable named like a temporary, such as ____1, takes the writes instead.
      if (!dest && op.destIsTemp && !store.FindItem(op.dest)) {
        int type = kTypeInt;
        switch (op.code) {
          case kOpAssign:
            type = l->TypeCode();
            break;
          case kOpAdd:
            // The left operand decides: a string on the left gives a string, e.g. s + 1, then
            // float, else int.
            type = l->TypeCode() == kTypeStr     ? kTypeStr
                   : l->TypeCode() == kTypeFloat ? kTypeFloat
                                                 : kTypeInt;
            break;
          case kOpSub:
          case kOpMul:
          case kOpDiv:
            type = l->TypeCode() == kTypeFloat ? kTypeFloat : kTypeInt;
            break;
          case kOpDim:
            type = kTypeVar;
            break;
          case kOpCall: {
            std::vector<TCustomParam*> args;
            for (auto& o : op.operands)
              args.push_back(o.get());
            type = funcs.ResultType(op.func, args);
            break;
          }
          case kOpEq:
          case kOpGt:
          case kOpLt:
          case kOpGe:
          case kOpLe:
          case kOpNe:
            type = kTypeFlag;
            break;
          case kOpConcat:
            type = kTypeStr;
            break;
          case kOpMod:
          case kOpOr:
          case kOpAnd:
          case kOpXor:
          case kOpShl:
          case kOpShr:
            type = kTypeInt;
            break;
          default:
            BadOperation(op);  // an operation code this player does not know
        }
        auto item = TParamCollection::NewItem(type);
        item->SetName(op.dest);
        dest = &temps.Add(std::move(item));
        // A dim temporary is a reference, bound once at creation to the element of l's target at
        // the remaining operands read as integers.
        if (op.code == kOpDim) {
          auto* arr = dynamic_cast<TParamVar*>(l);
          if (!arr) BadOperation(op);
          std::vector<int32_t> idx;
          for (size_t k = 1; k < op.operands.size(); ++k)
            idx.push_back(op.operands[k]->AsInt());
          TParamCollection::BindElementTo(static_cast<TParamVar&>(dest->Value()), arr->Target(),
                                          arr->TargetName(), idx);
        }
      }
      // 3. Compute.
      if (!dest) dest = resolve(op.dest);
      if (!dest) Missing(op.dest);
      TCustomParam& d = dest->Value();
      switch (op.code) {
        case kOpAssign:
          // Assignment converts to the destination's type, not the operand's: assigning "12" to an
          // int variable stores l->AsInt().
          switch (d.TypeCode()) {
            case kTypeInt:
              d.SetInt(l->AsInt());
              break;
            case kTypeFloat:
              d.SetFloat(l->AsFloat());
              break;
            case kTypeFlag:
              d.SetBool(l->AsBool());
              break;
            case kTypeStr:
              d.SetStr(l->AsStr());
              break;
            default:
              break;  // a reference without a target
          }
          break;
        case kOpAdd:
        case kOpSub:
        case kOpMul:
        case kOpDiv:
          // The destination's type picks the arithmetic, so a + f with a int computes in integers,
          // because the temporary was made int from the left operand.
          if (d.TypeCode() == kTypeFloat)
            d.SetFloat(FloatOp(op.code, l->AsFloat(), r->AsFloat()));
          else
            d.SetInt(IntOp(op.code, l->AsInt(), r->AsInt()));
          break;
        case kOpMod:
          d.SetInt(IntOp(op.code, l->AsInt(), r->AsInt()));
          break;
        case kOpOr:
          d.SetInt(l->AsInt() | r->AsInt());
          break;
        case kOpAnd:
          d.SetInt(l->AsInt() & r->AsInt());
          break;
        case kOpXor:
          d.SetInt(l->AsInt() ^ r->AsInt());
          break;
        case kOpDim:
          // The binding was made when the temporary was created.
          break;
        case kOpCall: {
          std::vector<TCustomParam*> args;
          args.reserve(op.operands.size());
          for (auto& o : op.operands)
            args.push_back(o.get());
          FuncCall call(funcs, store, *dest, op.func, args);
          funcs.Call(call);
          break;
        }
        case kOpEq:
        case kOpGt:
        case kOpLt:
        case kOpGe:
        case kOpLe:
        case kOpNe: {
          bool v;
          // The left operand's type picks the comparison; flags compare as 0 and 1.
          switch (l->TypeCode()) {
            case kTypeStr:
              v = Compare(op.code, l->AsStr(), r->AsStr());
              break;
            case kTypeFloat:
              v = Compare(op.code, l->AsFloat(), r->AsFloat());
              break;
            case kTypeFlag:
              v = Compare<int>(op.code, l->AsBool(), r->AsBool());
              break;
            default:
              v = Compare(op.code, l->AsInt(), r->AsInt());
              break;
          }
          d.SetBool(v);
          break;
        }
        case kOpShl:
          // The count is masked to 0 to 31, e.g. 1 << 33 gives 2; shifts work on unsigned values,
          // so -8 >> 1 gives 2147483644.
          d.SetInt(static_cast<int32_t>(static_cast<uint32_t>(l->AsInt()) << (r->AsInt() & 31)));
          break;
        case kOpShr:
          d.SetInt(static_cast<int32_t>(static_cast<uint32_t>(l->AsInt()) >> (r->AsInt() & 31)));
          break;
        case kOpConcat:
          d.SetStr(l->AsStr() + r->AsStr());
          break;
        default:
          BadOperation(op);
      }
    }
  } catch (const Error& e) {
    failed = true;
    lastError_ = e.what();
  } catch (const std::bad_alloc&) {
    failed = true;
    lastError_ = "メモリが足りません";
  } catch (const std::length_error&) {
    failed = true;
    lastError_ = "メモリが足りません";
  }
  // A result exists only when the run succeeded, its last operation assigns to ____arg, and
  // ____arg is this run's temporary rather than a store variable.
  if (!failed && !ops_.empty() && ops_.back().code == kOpAssign && ops_.back().dest == "____arg") {
    if (TParamCollectionItem* arg = temps.Find("____arg")) {
      try {
        result_ = TParamCollection::CopyValueOf(*arg);
      } catch (const Error& e) {
        // A failed copy records its error, and result_ stays empty.
        lastError_ = e.what();
      }
    }
  }
}

}  // namespace kova::reference
