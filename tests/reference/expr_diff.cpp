/*
 * Generates random expression texts and store changes from a Chooser, and drives two Side objects
 * through the same steps: one evaluated by the player's compiled parser, the other by
 * ReferenceExpr. Each choice is drawn once and applied to both sides, so the sides stay in
 * lockstep and only the evaluators differ. Mutation error texts, evaluation errors and results are
 * compared as text. After each step both stores are trimmed alike and their serialized State
 * compared. The first difference is returned with the log of the steps that led to it.
 */
#include "reference/expr_diff.h"

#include <array>
#include <optional>

#include "common/bytes.h"
#include "common/error.h"
#include "expr/expr_fixture.h"
#include "expr/params.h"
#include "expr/parser.h"
#include "expr/sysfunc.h"
#include "reference/reference_eval.h"

namespace kova::reference {

// Each call advances the state by a fixed step and mixes it, so one seed always gives one
// sequence; n of 0 returns 0 rather than dividing by zero.
uint32_t SeededChooser::Pick(uint32_t n) {
  // splitmix64: fast, and the same sequence on every machine.
  state_ += 0x9E3779B97F4A7C15ull;
  uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return n == 0 ? 0 : static_cast<uint32_t>(z % n);
}

uint32_t BytesChooser::Pick(uint32_t n) {
  // n of 0 or 1 has only one answer, so no byte is consumed for it and the input lasts longer.
  if (n <= 1) return 0;
  uint32_t v = 0;
  // Past the end of the input every pick is 0, the first entry of the list being chosen from;
  // RunDiffSession also stops once Exhausted is true.
  if (pos_ < size_) v = data_[pos_++];
  // Choices among more than 256 values take a second byte as the low half, e.g. bytes 0x01 0x2C
  // give 300 before the modulo.
  if (n > 256 && pos_ < size_) v = v << 8 | data_[pos_++];
  return v % n;
}

namespace {

// Names the expressions use: plain variables, arrays, references, a name in another case, one
// that never exists and two that look like the compiler's temporaries.
const std::array<const char*, 14> kNames = {"a",   "b", "f",   "s",       "t",     "g",     "arr",
                                            "m",   "r", "r2",  "A",       "nope",  "____1", "____arg"};
// Used for element access, reference binding and the other name of a mutation; s and a hold no
// array in Side's setup.
const std::array<const char*, 5> kArrays = {"arr", "m", "s", "r", "a"};
const std::array<const char*, 12> kSysVars = {"@Pi",     "@MouseX", "@TextDelay", "@SelStr",
                                              "@Result", "@Temp",   "@ParamStr",  "@SelIndex",
                                              "@Cursor", "@1Hour",  "@KeyPush",   "@ParamCount"};
// "+" is listed twice, so Pick returns it with a chance of 2 in 18.
const std::array<const char*, 18> kOps = {"+",  "-",  "*",  "/",  "%",  "|",  "&",  "^",  "<<",
                                          ">>", "==", "!=", "<",  ">",  "<=", ">=", "++", "+"};
// Both ends of the 32-bit range are present, so wrapping and INT_MIN / -1 come up in generated
// expressions.
const std::array<const char*, 11> kInts = {"0",     "1",          "2",   "3", "-1", "7",
                                           "65536", "2147483647", "100", "5", "-2147483648"};
const std::array<const char*, 6> kFloats = {"1.5", "0.25", "-2.5", "3.0", "0.1", "1000000.5"};
const std::array<const char*, 7> kStrings = {"\"abc\"",  "\"12\"", "\"\"",  "\"3.5\"",
                                             "\"TRUE\"", "\"a\"",  "\"-7\""};
// Texts placed inside a quoted Calc call; they include an unknown name and a division by zero.
const std::array<const char*, 6> kCalcTexts = {"a = a + 1", "b = b * 2", "s = s ++ t",
                                               "arr[1] = 5", "nope", "f = f / 0"};

// Uniform pick by the list's size; the list must not be empty.
std::string Pick(Chooser& c, const auto& list) {
  return list[c.Pick(static_cast<uint32_t>(list.size()))];
}

// Declared ahead because Element and Call recurse into it.
std::string Expr(Chooser& c, int depth);

// Half the time one index, otherwise two; each index is a full expression one level deeper.
std::string Element(Chooser& c, int depth) {
  const std::string name = Pick(c, kArrays);
  if (c.Pick(2)) return name + "[" + Expr(c, depth + 1) + "]";
  return name + "[" + Expr(c, depth + 1) + ", " + Expr(c, depth + 1) + "]";
}

std::string Call(Chooser& c, int depth) {
  auto e = [&] { return Expr(c, depth + 1); };
  auto var = [&] { return Pick(c, kNames); };
  auto small = [&] { return std::to_string(c.Pick(5)); };
  // Pick(22) gives 0 to 21, so the default covers only 21; var() passes a name where a function
  // takes a variable and small() gives sizes 0 to 4.
  switch (c.Pick(22)) {
    case 0: return "IntToStr(" + e() + ")";
    case 1: return "Length(" + e() + ")";
    case 2: return "Copy(" + e() + ", " + e() + ", " + e() + ")";
    case 3: return "Pos(" + e() + ", " + e() + ")";
    case 4: return "Trim(" + e() + ")";
    case 5: return "Not(" + e() + ")";
    case 6: return "SetArray(" + var() + ", " + small() + (c.Pick(2) ? ", " + small() : "") + ")";
    case 7: return "FillMem(" + var() + ", " + e() + ")";
    case 8: return "Random(" + e() + ")";
    case 9: return "Int(" + e() + ")";
    case 10: return "Float(" + e() + ")";
    case 11: return "Abs(" + e() + ")";
    case 12: return "VarExists(" + e() + ")";
    case 13: return "GetArraySize(" + var() + ")";
    case 14: return "StrToIntDef(" + e() + ", " + e() + ")";
    case 15: return "Calc(\"" + Pick(c, kCalcTexts) + "\")";
    case 16: return "AssignTemp(\"" + var() + "\")";
    case 17: return "Max(" + e() + ", " + e() + ")";
    case 18: return "AddArray(" + var() + ", " + e() + ")";
    case 19: return "GetVarType(" + var() + ")";
    case 20: return "UpperCase(" + e() + ")";
    default: return "DBGetInt(" + e() + ")";  // not available without tables: an error
  }
}

std::string Expr(Chooser& c, int depth) {
  // From depth 4 only the leaf kinds 0 to 5 can come up, which bounds the recursion; above that,
  // binary operations (6 and 7) are twice as likely as brackets, elements or calls.
  const uint32_t kinds = depth >= 4 ? 6 : 11;
  switch (c.Pick(kinds)) {
    case 0: return Pick(c, kInts);
    case 1: return Pick(c, kFloats);
    case 2: return Pick(c, kStrings);
    case 3:
    case 4: return Pick(c, kNames);
    // Two times in three a system variable, otherwise a flag literal.
    case 5: return c.Pick(3) ? Pick(c, kSysVars) : (c.Pick(2) ? "TRUE" : "FALSE");
    case 6:
    case 7: return Expr(c, depth + 1) + " " + Pick(c, kOps) + " " + Expr(c, depth + 1);
    case 8: return c.Pick(2) ? "(" + Expr(c, depth + 1) + ")" : "-" + Expr(c, depth + 1);
    case 9: return Element(c, depth);
    default: return Call(c, depth);
  }
}

// ---- one side of the comparison ----

struct Side {
  // Declared before store, which is built with a pointer to host.registry; members are initialized
  // in declaration order.
  test::FixedHost host;
  TParamInt result;
  TParamCollection store{&host.registry};
  TSysFuncMan funcs;

  // Both sides run this same setup with a fixed tick and random seed, so time and random functions
  // give equal results on each side.
  Side() {
    host.result = &result;
    host.params = {"p0", "12"};
    host.registry.SetTick([] { return 1234u; });
    funcs.SetRandomSeed(12345);
    store.NewVariable("a", kTypeInt, 0).Value().SetInt(3);
    store.NewVariable("b", kTypeInt, 0).Value().SetInt(-4);
    store.NewVariable("f", kTypeFloat, 0).Value().SetFloat(2.5L);
    store.NewVariable("s", kTypeStr, 0).Value().SetStr("12");
    store.NewVariable("t", kTypeStr, 0).Value().SetStr("xy");
    store.NewVariable("g", kTypeFlag, 0).Value().SetBool(true);
    store.NewVariable("arr", kTypeInt, 0).Value().Resize1D(5);
    store.NewVariable("m", kTypeStr, 0).Value().SetDims({3, 2});
    // r refers to element 2 of arr and r2 to the whole of a, so writes through references are
    // compared from the first step.
    auto& r = static_cast<TParamVar&>(store.NewVariable("r", kTypeVar, 0).Value());
    store.BindElement(r, "arr", {2});
    auto& r2 = static_cast<TParamVar&>(store.NewVariable("r2", kTypeVar, 0).Value());
    r2.Bind(store.FindItem("a"));
  }
  // host.result points at this object's own result member, so a copy would point back into the
  // original.
  Side(const Side&) = delete;

  // Everything an expression can change, as text.
  std::string State() const {
    // Bytes rather than readable text, so two states compare with one string comparison.
    ByteWriter w;
    for (int i = 0; i < store.Count(); ++i) {
      const TParamCollectionItem& it = store.At(i);
      w.LpString(it.Name());
      w.U8(it.local);
      w.U8(it.status);
      w.I32(it.owner);
      // For system items only name and flags are written, not the value.
      if (it.IsSystem()) continue;
      // References write a fixed marker in place of a type code before their saved record.
      w.U8(static_cast<uint8_t>(it.Value().IsReference() ? 9 : it.Value().TypeCode()));
      it.Value().SaveToStream(w);
    }
    w.LpString(store.selStr);
    w.I32(store.selIndex);
    w.I32(store.textDelay);
    w.LpString(store.cursor);
    w.LpString(store.tempName);
    // Scope, the host's mouse position, the last result and the random seed also count, since
    // expressions and mutations can change them.
    w.I32(store.CurrentScope());
    w.I32(host.mouseX);
    result.SaveToStream(w);
    w.U32(funcs.RandomSeed());
    const Bytes b = w.Take();
    return std::string(b.begin(), b.end());
  }
};

// Text of a result: none, or its type and stored record.
std::string Describe(const TCustomParam* v) {
  // A missing result has its own text, so one side giving none and the other a value shows as a
  // difference.
  if (!v) return "<none>";
  ByteWriter w;
  v->SaveToStream(w);
  const Bytes b = w.Take();
  return "type " + std::to_string(v->TypeCode()) + " " + std::string(b.begin(), b.end());
}

// ---- changes between evaluations ----

struct Mutation {
  // kind selects the case in Apply; name is the item acted on, other a binding target, new name
  // part or string; type and scope serve creation and type change; k1 and k2 give sizes, binding
  // mode and index.
  int kind = 0;
  std::string name, other;
  int type = 0, scope = 0, k1 = 0, k2 = 0;
};

Mutation RandomMutation(Chooser& c) {
  Mutation m;
  // Every field is drawn whatever the kind, so each mutation takes the same number of choices.
  m.kind = static_cast<int>(c.Pick(11));
  m.name = Pick(c, kNames);
  m.other = Pick(c, kArrays);
  m.type = static_cast<int>(c.Pick(5));
  m.scope = static_cast<int>(c.Pick(4));
  m.k1 = static_cast<int>(c.Pick(5));
  m.k2 = static_cast<int>(c.Pick(4));
  return m;
}

std::string Describe(const Mutation& m) {
  return "mutation " + std::to_string(m.kind) + " " + m.name + " " + m.other + " type " +
         std::to_string(m.type) + " scope " + std::to_string(m.scope) + " " +
         std::to_string(m.k1) + "," + std::to_string(m.k2);
}

// Applies a change to one side. Errors are part of the comparison, so they are returned.
std::string Apply(Side& side, const Mutation& m) {
  TParamCollection& store = side.store;
  try {
    TParamCollectionItem* it = store.FindItem(m.name);
    // plain is false for a missing name, a system item or a reference; re-dimensioning, type
    // changes, renames and string writes only touch plain items.
    const bool plain = it && !it->IsSystem() && !it->Value().IsReference();
    switch (m.kind) {
      case 0:  // create (maybe shadowing, maybe a local of this scope)
        // type is 0 to 4 and scope 0 to 3 as drawn; an Error from the store comes back as the
        // returned text.
        store.NewVariable(m.name, m.type, m.scope);
        break;
      case 1:  // delete
        store.FreeItem(it);
        break;
      case 2:  // enter a call
        store.SetCurrentScope(store.CurrentScope() + 1);
        break;
      case 3:  // leave it, freeing what it owned
        // Only above scope 0, so the scope never goes below it.
        if (store.CurrentScope() > 0) {
          store.FreeOwned(store.CurrentScope());
          store.SetCurrentScope(store.CurrentScope() - 1);
        }
        break;
      case 4:  // re-dimension
        if (!plain) break;
        if (m.k2 == 0)
          it->Value().Resize1D(m.k1);
        else
          it->Value().SetDims({m.k1, m.k2});
        break;
      case 5:  // change type
        // A drawn type of 0 becomes the string type.
        if (plain) it->SetType(m.type == 0 ? kTypeStr : m.type);
        break;
      case 6:  // re-bind a reference
        if (it && it->Value().IsReference()) {
          auto& ref = static_cast<TParamVar&>(it->Value());
          // k2 of 0 unbinds, 1 binds to the whole of other, and 2 or 3 binds to element k1 of
          // other.
          if (m.k2 == 0)
            ref.Unbind();
          else if (m.k2 == 1)
            ref.Bind(store.FindItem(m.other));
          else
            store.BindElement(ref, m.other, {m.k1});
        }
        break;
      case 7:
        store.tempName = m.name;
        break;
      case 8:  // rename
        // The added x gives names such as arrx that no generated expression uses.
        if (plain) it->SetValidName(m.other + "x");
        break;
      case 9: {  // save the game and load it back
        ByteWriter w;
        // Round-trips the variables through the game save format, on both sides alike.
        store.SaveGameVars(w);
        const Bytes b = w.Take();
        ByteReader r(b, "game");
        store.LoadGameVars(r, 130);
        break;
      }
      default:
        // Kind 10: k1 below 2 makes this two draws in five, writing an array name as a string
        // value.
        if (plain && m.k1 < 2) it->Value().SetStr(m.other);
        break;
    }
  } catch (const Error& e) {
    // Returned rather than rethrown, so both sides run the mutation and their texts are compared.
    return e.what();
  }
  return {};
}

// Keeps doubling strings and growing arrays from growing without end: both sides cut them
// alike, so each step's full comparison stays cheap.
void CapStrings(Side& side) {
  // Counts above 4096 shrink to 64 elements, and strings longer than 2048 characters to 8.
  constexpr int kMaxElements = 4096;
  for (int i = 0; i < side.store.Count(); ++i) {
    TParamCollectionItem& it = side.store.At(i);
    if (it.IsSystem() || it.Value().IsReference()) continue;
    if (it.Value().Count() > kMaxElements) it.Value().Resize1D(64);
    if (it.Value().TypeCode() != kTypeStr) continue;
    // In place: copying every element of a large array each step would be the session's cost.
    for (std::string& text : static_cast<TParamStr&>(it.Value()).Items())
      if (text.size() > 2048) text.resize(8);
  }
}

// One pooled expression: the text for the log, the player's compiled form, and a reference copy
// made from that same compiled form.
struct Compiled {
  std::string text;
  TKovaParser fast;
  std::unique_ptr<ReferenceExpr> ref;
};

}  // namespace

std::string RandomExpression(Chooser& c) {
  // One of four forms: assignment to a name, to an element, to a system variable, or a bare
  // expression.
  switch (c.Pick(4)) {
    case 0: return Pick(c, kNames) + " = " + Expr(c, 0);
    case 1: return Element(c, 1) + " = " + Expr(c, 0);
    case 2: return Pick(c, kSysVars) + " = " + Expr(c, 1);
    default: return Expr(c, 0);
  }
}

std::string RunDiffSession(Chooser& choose, int steps, DiffStats* stats,
                           const TKovaParser* extra) {
  // Built once per session, so the stores carry their changes from step to step.
  Side fast, ref;
  std::vector<std::unique_ptr<Compiled>> pool;
  // The stored form joins the pool first and is never compiled from text.
  if (extra) {
    auto c = std::make_unique<Compiled>();
    c->text = "<stored form>";
    c->fast = *extra;
    c->ref = std::make_unique<ReferenceExpr>(*extra);
    pool.push_back(std::move(c));
  }
  std::string log;
  // A chooser that runs out ends the session early, as agreement.
  for (int step = 0; step < steps && !choose.Exhausted(); ++step) {
    // One step in three changes the store instead of evaluating.
    if (choose.Pick(3) == 0) {
      const Mutation m = RandomMutation(choose);
      log += Describe(m) + "\n";
      const std::string ef = Apply(fast, m), er = Apply(ref, m);
      if (stats) ++stats->mutations;
      // Checked before the states, so the log ends on the mutation whose error texts differed.
      if (ef != er) return log + "mutation error differs: " + ef + " / " + er;
    } else {
      // Mostly expressions already run, so cached operands meet a changed store.
      if (pool.empty() || (pool.size() < 16 && choose.Pick(3) == 0)) {
        // A new expression is compiled only while the pool is empty or, below 16 entries, one time
        // in three; otherwise a pooled one runs again.
        auto c = std::make_unique<Compiled>();
        c->text = RandomExpression(choose);
        try {
          c->fast = CompileExpression(c->text);
        } catch (const Error&) {
          // Nothing ran, so the cap and state comparison are skipped; the step still counts toward
          // steps.
          continue;  // text that does not compile
        }
        // Built from the compiled ops, not from the text, so both evaluators run the same
        // operations.
        c->ref = std::make_unique<ReferenceExpr>(c->fast);
        pool.push_back(std::move(c));
      }
      Compiled& e = *pool[choose.Pick(static_cast<uint32_t>(pool.size()))];
      log += "eval " + e.text + "\n";
      // Each evaluator runs on its own side's store and dispatcher.
      e.fast.Evaluate(fast.store, fast.funcs);
      e.ref->Evaluate(ref.store, ref.funcs);
      if (stats) {
        ++stats->evaluations;
        // Counted from the reference side; when the session goes on, both errors were equal.
        if (!e.ref->LastError().empty()) ++stats->failures;
      }
      if (e.fast.LastError() != e.ref->LastError())
        return log + "error differs: \"" + e.fast.LastError() + "\" / \"" + e.ref->LastError() +
               "\"";
      const std::string rf = Describe(e.fast.Result()), rr = Describe(e.ref->Result());
      if (rf != rr) return log + "result differs: " + rf + " / " + rr;
    }
    // Both sides are capped before the comparison, so each cut is made on both.
    CapStrings(fast);
    CapStrings(ref);
    // A difference in any variable, scope, selection, result or seed ends the session here.
    if (fast.State() != ref.State()) return log + "variables differ";
  }
  return {};
}

}  // namespace kova::reference
