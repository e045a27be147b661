#include "expr/parser.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "common/cp932.h"
#include "common/error.h"
#include "expr/convert.h"
#include "expr/sysfunc.h"

namespace kova {

namespace {

const char* const kSyntaxError = "構文エラー";
const std::u16string kArg = u"____arg";

[[noreturn]] void Syntax() {
  throw Error(kSyntaxError);
}

// The compiler works on characters: a double-byte character is one code (lead*256+trail), so
// its trail byte can never be taken for a quote, a backslash, a bracket or an operator.
std::u16string ToCodes(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (cp932::IsLead(c) && i + 1 < s.size()) {
      out += static_cast<char16_t>(c * 256 + static_cast<uint8_t>(s[i + 1]));
      i += 2;
    } else {
      out += static_cast<char16_t>(c);
      i += 1;
    }
  }
  return out;
}

std::string FromCodes(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char16_t c : s) {
    if (c > 0xFF) out += static_cast<char>(c >> 8);
    out += static_cast<char>(c & 0xFF);
  }
  return out;
}

bool IsIdent(char16_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool In(char16_t c, std::string_view set) {
  return c < 0x80 && set.find(static_cast<char>(c)) != std::string_view::npos;
}
bool IsOpChar(char16_t c) {
  return In(c, "+-*/%|&^=[](),<>");
}
bool IsOpStart(char16_t c) {
  return In(c, "%&*+-/<=>^|");
}
bool IsOperatorToken(const std::u16string& t) {
  return !t.empty() && IsOpStart(t[0]);
}
bool IsSpace(char16_t c) {
  return c <= 0x20;
}

std::u16string Trim(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b]))
    ++b;
  while (e > b && IsSpace(s[e - 1]))
    --e;
  return std::u16string(s.substr(b, e - b));
}

bool StartsWith(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}
bool IsTempName(std::string_view s) {
  return StartsWith(s, "____");
}

// Position of the bracket closing the one at `open`, or npos.
size_t Match(const std::u16string& s, size_t open, char16_t o, char16_t c) {
  int depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    if (s[i] == o)
      ++depth;
    else if (s[i] == c && --depth == 0)
      return i;
  }
  return std::u16string::npos;
}

// Hardened: nesting deeper than kMaxCompileDepth (256) is a syntax error, because the compiler
// recurses once per level and must not run out of stack. Unbalanced pairs are errors too.
void CheckPairs(const std::u16string& s, char16_t o, char16_t c) {
  int depth = 0;
  for (char16_t ch : s) {
    if (ch == o && ++depth > kMaxCompileDepth) Syntax();
    if (ch == c && --depth < 0) Syntax();
  }
  if (depth != 0) Syntax();
}

struct OpInfo {
  const char16_t* text;
  uint8_t code;
  int level;
};
const OpInfo kOps[] = {
    {u"*", kOpMul, 1}, {u"/", kOpDiv, 1},     {u"%", kOpMod, 1},  {u"+", kOpAdd, 2},
    {u"-", kOpSub, 2}, {u"<<", kOpShl, 3},    {u">>", kOpShr, 3}, {u"==", kOpEq, 4},
    {u">=", kOpGe, 4}, {u"<=", kOpLe, 4},     {u">", kOpGt, 4},   {u"<", kOpLt, 4},
    {u"<>", kOpNe, 4}, {u"++", kOpConcat, 5}, {u"&", kOpAnd, 6},  {u"^", kOpXor, 7},
    {u"|", kOpOr, 8},  {u"=", kOpAssign, 9},
};
const OpInfo* FindOp(const std::u16string& t) {
  for (const OpInfo& o : kOps)
    if (t == o.text) return &o;
  return nullptr;
}

}  // namespace

std::string OpName(int code) {
  static const char* const kNames[] = {"", "",   "+", "-", "*",  "/",  "%",  "|",  "&",  "^", "dim",
                                       "", "==", ">", "<", ">=", "<=", "<<", ">>", "++", "<>"};
  return code >= 0 && code <= kOpLast ? kNames[code] : "";
}

// ---- compiler ----

std::u16string TBuildKovaParser::NewTemp() {
  std::string n = "____" + std::to_string(counter_++);
  return ToCodes(n);
}

std::u16string TBuildKovaParser::NewElementTemp() {
  std::string n = "____d_" + std::to_string(counter_++);
  return ToCodes(n);
}

void TBuildKovaParser::Emit(uint8_t code, const std::u16string& dest,
                            const std::vector<std::u16string>& operands) {
  TBuildOpeData op;
  op.code = code;
  op.dest = FromCodes(dest);
  for (const auto& o : operands)
    op.operands.push_back(FromCodes(o));
  ops_.push_back(std::move(op));
}

void TBuildKovaParser::Compile(const std::string& text) {
  CompileText(ToCodes(text), 0);
  RemoveRedundantCopies();
}

std::u16string TBuildKovaParser::ProcessArgument(std::u16string arg, int depth) {
  arg = Trim(arg);
  while (arg.size() >= 2 && arg.front() == '(' && arg.back() == ')' &&
         Match(arg, 0, '(', ')') == arg.size() - 1)
    arg = Trim(std::u16string_view(arg).substr(1, arg.size() - 2));
  if (std::any_of(arg.begin(), arg.end(), IsOpChar)) {
    std::u16string t = NewTemp();
    CompileText(t + u" = " + arg, depth + 1);
    return t;
  }
  return arg;
}

void TBuildKovaParser::CompileText(std::u16string text, int depth) {
  if (depth > kMaxCompileDepth) Syntax();

  // 1. String literals become temporaries.
  for (;;) {
    const size_t q = text.find(u'"');
    if (q == std::u16string::npos) break;
    std::u16string lit;
    size_t i = q + 1;
    bool closed = false;
    while (i < text.size()) {
      const char16_t c = text[i];
      if (c == '\\' && i + 1 < text.size()) {
        const char16_t n = text[i + 1];
        if (n == '"' || n == '\\') {
          lit += n;
          i += 2;
          continue;
        }
        if (n == 'n') {
          lit += u"\r\n";
          i += 2;
          continue;
        }
      }
      if (c == '"') {
        closed = true;
        break;
      }
      lit += c;
      ++i;
    }
    if (!closed) break;
    const std::u16string t = NewTemp();
    Emit(kOpAssign, t, {u"\"" + lit + u"\""});
    text.replace(q, i + 1 - q, t);
  }

  // 2. Function calls, the rightmost first.
  for (;;) {
    CheckPairs(text, '(', ')');
    size_t open = std::u16string::npos, nameStart = 0;
    for (size_t p = text.size(); p-- > 0;) {
      if (text[p] != '(') continue;
      size_t k = p;
      while (k > 0 && text[k - 1] == ' ')
        --k;
      if (k > 0 && IsIdent(text[k - 1])) {
        while (k > 0 && IsIdent(text[k - 1]))
          --k;
        open = p;
        nameStart = k;
        break;
      }
    }
    if (open == std::u16string::npos) break;
    const size_t close = Match(text, open, '(', ')');
    if (close == std::u16string::npos) Syntax();
    const std::u16string name = Trim(std::u16string_view(text).substr(nameStart, open - nameStart));
    const std::u16string inner = text.substr(open + 1, close - open - 1);
    std::vector<std::u16string> operands{name};
    if (!Trim(inner).empty()) {
      std::vector<std::u16string> args;
      std::u16string cur;
      int brackets = 0;
      for (char16_t c : inner) {
        if (c == '[') ++brackets;
        if (c == ']' && --brackets < 0) Syntax();
        if (c == ',' && brackets == 0) {
          args.push_back(cur);
          cur.clear();
        } else {
          cur += c;
        }
      }
      if (brackets != 0) Syntax();
      args.push_back(cur);
      for (auto& a : args) {
        std::u16string t = Trim(a);
        operands.push_back(t.empty() ? t : ProcessArgument(t, depth));
      }
    }
    const std::u16string t = NewTemp();
    Emit(kOpCall, t, operands);
    text.replace(nameStart, close + 1 - nameStart, t);
  }

  // 3. Array elements, the rightmost first.
  for (;;) {
    CheckPairs(text, '[', ']');
    const size_t open = text.rfind(u'[');
    if (open == std::u16string::npos) break;
    size_t end = open;
    while (end > 0 && text[end - 1] == ' ')
      --end;
    size_t start = end;
    while (start > 0 && text[start - 1] != ' ' && !IsOpChar(text[start - 1]))
      --start;
    // An operator right before the bracket leaves no name.
    if (start == end) Syntax();
    const size_t close = Match(text, open, '[', ']');
    if (close == std::u16string::npos) Syntax();
    const std::u16string name = text.substr(start, end - start);
    const std::u16string inner = text.substr(open + 1, close - open - 1);
    if (Trim(inner).empty()) throw Error("配列の添え字が不正です");
    std::vector<std::u16string> operands{name};
    size_t from = 0;
    for (;;) {
      const size_t comma = inner.find(u',', from);
      const std::u16string part =
          inner.substr(from, comma == std::u16string::npos ? std::u16string::npos : comma - from);
      const std::u16string t = Trim(part);
      operands.push_back(t.empty() ? t : ProcessArgument(t, depth));
      if (comma == std::u16string::npos) break;
      from = comma + 1;
    }
    const std::u16string d = NewElementTemp();
    Emit(kOpDim, d, operands);
    text.replace(start, close + 1 - start, d);
  }

  // 4. Groups, the rightmost first.
  for (;;) {
    const size_t open = text.rfind(u'(');
    if (open == std::u16string::npos) break;
    const size_t close = Match(text, open, '(', ')');
    if (close == std::u16string::npos) Syntax();
    const std::u16string inner = text.substr(open + 1, close - open - 1);
    const std::u16string t = NewTemp();
    text.replace(open, close + 1 - open, t);
    CompileText(t + u" = " + inner, depth + 1);
  }

  // 5. Operators.
  std::vector<std::u16string> tokens;
  std::u16string cur;
  auto flush = [&] {
    std::u16string t = Trim(cur);
    if (!t.empty()) tokens.push_back(std::move(t));
    cur.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (!IsOpStart(c)) {
      cur += c;
      continue;
    }
    flush();
    std::u16string op(1, c);
    if (i + 1 < text.size()) {
      const std::u16string two = text.substr(i, 2);
      if (two == u"==" || two == u">=" || two == u"<=" || two == u"++" || two == u"<>" ||
          two == u"<<" || two == u">>") {
        op = two;
        ++i;
      }
    }
    tokens.push_back(op);
  }
  flush();
  Reduce(std::move(tokens), text);
}

void TBuildKovaParser::Reduce(std::vector<std::u16string> tokens, const std::u16string& whole) {
  if (tokens.empty()) {
    Emit(kOpAssign, kArg, {whole});
    return;
  }
  // Signs: a "+" or "-" right after an operator (or an opening bracket or comma).
  for (size_t i = tokens.size() >= 2 ? tokens.size() - 2 : 0; i >= 1 && i + 1 < tokens.size();
       --i) {
    const std::u16string& t = tokens[i];
    if ((t == u"+" || t == u"-") && In(tokens[i - 1][0], "=+-*/%&^|[(,<>")) {
      if (IsOperatorToken(tokens[i + 1])) Syntax();
      if (t == u"+") {
        tokens.erase(tokens.begin() + static_cast<ptrdiff_t>(i));
      } else {
        const std::u16string tmp = NewTemp();
        Emit(kOpSub, tmp, {u"0", tokens[i + 1]});
        tokens[i] = tmp;
        tokens.erase(tokens.begin() + static_cast<ptrdiff_t>(i) + 1);
      }
    }
    if (i == 1) break;
  }

  bool assigned = false;
  while (!tokens.empty()) {
    const OpInfo* best = nullptr;
    size_t at = 0;
    for (int level = 1; level <= 9 && !best; ++level) {
      for (size_t i = 0; i < tokens.size(); ++i) {
        const OpInfo* o = FindOp(tokens[i]);
        if (o && o->level == level) {
          best = o;
          at = i;
          break;
        }
      }
    }
    if (!best) {
      if (assigned || tokens.size() != 1) Syntax();
      Emit(kOpAssign, kArg, {tokens[0]});
      return;
    }
    // A missing or operator operand is a syntax error, never a read past the tokens.
    if (best->code == kOpAssign) {
      if (at == 0 || at + 1 >= tokens.size() || IsOperatorToken(tokens[at - 1]) ||
          IsOperatorToken(tokens[at + 1]))
        Syntax();
      Emit(kOpAssign, tokens[at - 1], {tokens[at + 1]});
      tokens.erase(tokens.begin() + static_cast<ptrdiff_t>(at) - 1,
                   tokens.begin() + static_cast<ptrdiff_t>(at) + 2);
      assigned = true;
      continue;
    }
    if (at == 0) {
      if ((best->code != kOpAdd && best->code != kOpSub) || tokens.size() < 2 ||
          IsOperatorToken(tokens[1]))
        Syntax();
      const std::u16string tmp = NewTemp();
      Emit(best->code, tmp, {u"0", tokens[1]});
      tokens[0] = tmp;
      tokens.erase(tokens.begin() + 1);
      continue;
    }
    if (In(tokens[at - 1][0], "+-*/%|&^=[(<>") || at + 1 >= tokens.size() ||
        IsOperatorToken(tokens[at + 1]))
      Syntax();
    const std::u16string tmp = NewTemp();
    Emit(best->code, tmp, {tokens[at - 1], tokens[at + 1]});
    tokens[at - 1] = tmp;
    tokens.erase(tokens.begin() + static_cast<ptrdiff_t>(at),
                 tokens.begin() + static_cast<ptrdiff_t>(at) + 2);
  }
}

void TBuildKovaParser::RemoveRedundantCopies() {
  auto plainTemp = [](const std::string& s) {
    return IsTempName(s) && !StartsWith(s, "____d_") && s != "____arg";
  };
  for (size_t i = 0; i < ops_.size();) {
    TBuildOpeData& op = ops_[i];
    if (op.code != kOpAssign || op.operands.size() != 1 || !plainTemp(op.dest) ||
        !plainTemp(op.operands[0])) {
      ++i;
      continue;
    }
    const std::string from = op.dest, to = op.operands[0];
    for (size_t j = i + 1; j < ops_.size(); ++j) {
      if (ops_[j].dest == from) ops_[j].dest = to;
      for (auto& o : ops_[j].operands)
        if (o == from) o = to;
    }
    ops_.erase(ops_.begin() + static_cast<ptrdiff_t>(i));
  }
}

namespace {

void WriteOperand(ByteWriter& w, const std::string& text) {
  if (auto i = TextToIntOpt(text)) {
    w.U8(kTypeInt);
    w.I32(*i);
  } else if (auto f = TextToFloatOpt(text)) {
    w.U8(kTypeFloat);
    w.F80(*f);
  } else if (text == "TRUE" || text == "FALSE") {
    w.U8(kTypeFlag);
    w.U8(text == "TRUE");
  } else if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    w.U8(kTypeStr);
    w.LpString(std::string_view(text).substr(1, text.size() - 2));
  } else {
    w.U8(kTypeVar);
    w.LpString(text);
  }
}

}  // namespace

void TBuildKovaParser::SaveToStream(ByteWriter& w) const {
  w.U32(static_cast<uint32_t>(ops_.size()));
  for (const TBuildOpeData& op : ops_) {
    w.U8(op.code);
    w.LpString(op.dest);
    size_t first = 0;
    if (op.code == kOpCall) {
      const std::string& name = op.operands.at(0);
      const int idx = FindFunction(name);
      if (idx < 0) throw Error("\"" + cp932::ToUtf8(name) + "\" 関数名がありません");
      const FunctionInfo& f = FunctionTable(idx);
      const int a = static_cast<int>(op.operands.size()) - 1;
      if (a < f.min || (f.max != kFuncAny && a > f.max))
        throw Error(cp932::ToUtf8(name) + " 引数の数が不正です");
      w.U32(static_cast<uint32_t>(a));
      w.U8(static_cast<uint8_t>(idx));
      first = 1;
    } else {
      w.U32(static_cast<uint32_t>(op.operands.size()));
    }
    for (size_t i = first; i < op.operands.size(); ++i)
      WriteOperand(w, op.operands[i]);
  }
}

// ---- stored form ----

void TKovaParser::LoadFromStream(ByteReader& r) {
  ops_.clear();
  ForgetRuns();
  // Smallest operation: code, empty destination, no operands.
  const uint32_t n = r.Count(r.U32(), 1 + 4 + 4, "operation");
  std::vector<TOpeData> ops;
  ops.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    TOpeData op;
    // An operation code or function index this player does not know (a newer tool's) loads:
    // only that expression fails (or the call does nothing) when it runs, so the page around it
    // still loads. Counts, lengths and operand kinds stay checked: they decide sizes.
    op.code = r.U8();
    op.dest = r.LpString();
    op.destIsTemp = IsTempName(op.dest);
    // Smallest operand: a kind byte and a flag.
    const uint32_t k = r.Count(r.U32(), 2, "operand");
    if (op.code == kOpCall) op.func = r.U8();
    for (uint32_t j = 0; j < k; ++j) {
      const uint8_t kind = r.U8();
      std::unique_ptr<TCustomParam> v;
      switch (kind) {
        case kTypeVar: {
          auto ref = std::make_unique<TParamVar>();
          ref->SetTargetName(r.LpString());
          v = std::move(ref);
          break;
        }
        case kTypeInt:
          v = std::make_unique<TParamInt>();
          v->SetInt(r.I32());
          break;
        case kTypeFloat: {
          long double f = r.F80();
          if (!std::isfinite(f)) r.Fail("float constant is not finite");
          v = std::make_unique<TParamFloat>();
          v->SetFloat(f);
          break;
        }
        case kTypeFlag:
          v = std::make_unique<TParamFlag>();
          v->SetBool(r.U8() != 0);
          break;
        case kTypeStr:
          v = std::make_unique<TParamStr>();
          v->SetStr(r.LpString());
          break;
        default:
          r.Fail("invalid operand kind " + std::to_string(kind));
      }
      op.operands.push_back(std::move(v));
    }
    ops.push_back(std::move(op));
  }
  ops_ = std::move(ops);
}

void TKovaParser::SaveToStream(ByteWriter& w) const {
  w.U32(static_cast<uint32_t>(ops_.size()));
  for (const TOpeData& op : ops_) {
    w.U8(op.code);
    w.LpString(op.dest);
    w.U32(static_cast<uint32_t>(op.operands.size()));
    if (op.code == kOpCall) w.U8(op.func);
    for (const auto& o : op.operands) {
      if (auto* ref = dynamic_cast<const TParamVar*>(o.get())) {
        w.U8(kTypeVar);
        w.LpString(ref->TargetName());
        continue;
      }
      w.U8(static_cast<uint8_t>(o->TypeCode()));
      switch (o->TypeCode()) {
        case kTypeInt:
          w.I32(o->AsInt());
          break;
        case kTypeFloat:
          w.F80(o->AsFloat());
          break;
        case kTypeFlag:
          w.U8(o->AsBool());
          break;
        default:
          w.LpString(o->AsStr());
          break;
      }
    }
  }
}

void TKovaParser::Assign(const TKovaParser& other) {
  ops_.clear();
  for (const TOpeData& o : other.ops_) {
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
  ForgetRuns();
}

void TKovaParser::ForgetRuns() {
  steps_.clear();
  operands_.clear();
  args_.clear();
  temps_.clear();
  argTemp_ = -1;
  result_.reset();
  hasResult_ = false;
}

// ---- evaluator ----

namespace {

[[noreturn]] void Missing(const std::string& name) {
  throw Error("\"" + cp932::ToUtf8(name) + "\" 変数がありません");
}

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
  ~BoundOperands() {
    if (!armed_) return;
    for (auto& o : op_.operands)
      if (o->IsReference()) static_cast<TParamVar*>(o.get())->Unbind();
  }
  // Called when an operand was bound.
  void Arm() { armed_ = true; }

 private:
  TOpeData& op_;
  bool armed_ = false;
};

// Hardened: integers wrap in unsigned 32 bits and division by zero or INT_MIN / -1 (and % -1)
// fails the expression, because signed overflow and a trapping divide must not reach the CPU.
[[gnu::always_inline]] inline int32_t IntOp(uint8_t code, int32_t l, int32_t r) {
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
      return code == kOpDiv ? l / r : l % r;
    case kOpOr:
      return l | r;
    case kOpAnd:
      return l & r;
    case kOpXor:
      return l ^ r;
    case kOpShl:
      return static_cast<int32_t>(ul << (r & 31));
    case kOpShr:
      return static_cast<int32_t>(ul >> (r & 31));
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

bool IsComparison(uint8_t code) {
  return (code >= kOpEq && code <= kOpLe) || code == kOpNe;
}

// Operations that read both operands as integers and make an integer, whatever their types.
bool IsIntegerOnly(uint8_t code) {
  switch (code) {
    case kOpMod:
    case kOpOr:
    case kOpAnd:
    case kOpXor:
    case kOpShl:
    case kOpShr:
      return true;
    default:
      return false;
  }
}

// The type of the temporary an operation makes, as the operation and its first operand say.
int TempType(const TOpeData& op, const TCustomParam* l, TSysFuncMan& funcs,
             std::span<TCustomParam* const> args) {
  if (IsComparison(op.code)) return kTypeFlag;
  if (IsIntegerOnly(op.code)) return kTypeInt;
  switch (op.code) {
    case kOpAssign:
      return l->TypeCode();
    case kOpAdd:
      return l->TypeCode() == kTypeStr     ? kTypeStr
             : l->TypeCode() == kTypeFloat ? kTypeFloat
                                           : kTypeInt;
    case kOpSub:
    case kOpMul:
    case kOpDiv:
      return l->TypeCode() == kTypeFloat ? kTypeFloat : kTypeInt;
    case kOpDim:
      return kTypeVar;
    case kOpCall:
      return funcs.ResultType(op.func, args);
    case kOpConcat:
      return kTypeStr;
    default:
      BadOperation(op);  // an operation code this player does not know
  }
}

// Makes a reused value what a new one of its type is: one element, no dimensions, zero or "".
void MakeFresh(TCustomParam& v) {
  v.MakeScalar();
  switch (v.StorageType()) {
    case kTypeInt:
      static_cast<TParamInt&>(v).Items()[0] = 0;
      break;
    case kTypeFloat:
      static_cast<TParamFloat&>(v).Items()[0] = 0;
      break;
    case kTypeFlag:
      static_cast<TParamFlag&>(v).Items()[0] = 0;
      break;
    default:
      static_cast<TParamStr&>(v).Items()[0].clear();  // keeps its buffer
      break;
  }
}

// Runs one operation on its resolved operands (l and r: the first two, read as values; `args`:
// all of them as a call hands them on).
void Compute(const TOpeData& op, TParamCollectionItem& dest, TCustomParam* l, TCustomParam* r,
             std::span<TCustomParam* const> args, TParamCollection& store, TSysFuncMan& funcs) {
  TCustomParam& d = dest.Value();
  switch (op.code) {
    case kOpAssign:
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
      if (d.TypeCode() == kTypeFloat)
        d.SetFloat(FloatOp(op.code, l->AsFloat(), r->AsFloat()));
      else
        d.SetInt(IntOp(op.code, l->AsInt(), r->AsInt()));
      break;
    case kOpMod:
    case kOpOr:
    case kOpAnd:
    case kOpXor:
    case kOpShl:
    case kOpShr:
      d.SetInt(IntOp(op.code, l->AsInt(), r->AsInt()));
      break;
    case kOpDim:
      break;
    case kOpCall: {
      FuncCall call(funcs, store, dest, op.func, args);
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
    case kOpConcat:
      d.SetStr(l->AsStr() + r->AsStr());
      break;
    default:
      BadOperation(op);
  }
}

bool IsDirect(uint8_t code) {
  return code != kOpDim && code != kOpCall && code >= kOpAssign && code <= kOpLast;
}

// The type of what an operation makes of two scalars of one type, as the general path would
// make it; 0 when the general path must run (it converts, or fails).
int ScalarResultType(uint8_t code, int type) {
  const bool number = type == kTypeInt || type == kTypeFloat;
  if (IsComparison(code)) return number ? kTypeFlag : 0;
  if (IsIntegerOnly(code)) return type == kTypeInt ? kTypeInt : 0;
  return code >= kOpAdd && code <= kOpDiv && number ? type : 0;
}

}  // namespace

// ---- evaluator: the scalar and text paths ----
//
// Copies, arithmetic, comparisons and concatenations of plain values run here without binding
// references or making variables; integer, float and flag temporaries stay scalars until an
// operation of the general path needs them as variables. Each result is the general path's
// exactly: the same types, the same wrap and finiteness rules, the same errors in the same order.

namespace {

// Copies field by field: a whole-struct copy reads back in one wide load what was just written
// in narrow stores, which the processor cannot forward and must wait for.
[[gnu::always_inline]] inline void CopyScalar(ExprScalar& to, const ExprScalar& from) {
  to.type = from.type;
  if (from.type == kTypeFloat)
    to.f = from.f;
  else
    to.i = from.i;
}

// Element 0 of a plain integer, float or flag store, as AsInt, AsFloat or AsBool reads it.
[[gnu::always_inline]] inline bool ScalarOf(const TCustomParam& v, ExprScalar& out) {
  switch (v.StorageType()) {
    case kTypeInt: {
      const auto& items = static_cast<const TParamInt&>(v).Items();
      if (items.empty()) return false;
      out.i = items[0];
      break;
    }
    case kTypeFloat: {
      const auto& items = static_cast<const TParamFloat&>(v).Items();
      if (items.empty()) return false;
      out.f = items[0];
      break;
    }
    case kTypeFlag: {
      const auto& items = static_cast<const TParamFlag&>(v).Items();
      if (items.empty()) return false;
      out.i = items[0] != 0;
      break;
    }
    default:
      return false;
  }
  out.type = static_cast<uint8_t>(v.StorageType());
  return true;
}

// A plain scalar store of that type, which SetInt, SetFloat or SetBool would write as is.
[[gnu::always_inline]] inline bool IsScalarStore(const TCustomParam& v, int type) {
  if (v.StorageType() != type || !v.StoredDims().empty()) return false;
  switch (type) {
    case kTypeInt:
      return static_cast<const TParamInt&>(v).Items().size() == 1;
    case kTypeFloat:
      return static_cast<const TParamFloat&>(v).Items().size() == 1;
    case kTypeFlag:
      return static_cast<const TParamFlag&>(v).Items().size() == 1;
    case kTypeStr:
      return static_cast<const TParamStr&>(v).Items().size() == 1;
    default:
      return false;
  }
}

// Writes a scalar into a plain scalar store of its type.
[[gnu::always_inline]] inline void WriteScalar(TCustomParam& v, const ExprScalar& s) {
  switch (s.type) {
    case kTypeInt:
      static_cast<TParamInt&>(v).Items()[0] = s.i;
      break;
    case kTypeFloat:
      static_cast<TParamFloat&>(v).Items()[0] = s.f;
      break;
    default:
      static_cast<TParamFlag&>(v).Items()[0] = static_cast<uint8_t>(s.i);
      break;
  }
}

// What a scalar of two of one type computes to.
void ApplyScalar(uint8_t code, const ExprScalar& l, const ExprScalar& r, ExprScalar& out) {
  if (IsComparison(code)) {
    out.i = l.type == kTypeFloat ? Compare(code, l.f, r.f) : Compare(code, l.i, r.i);
  } else if (l.type == kTypeFloat) {
    out.f = FloatOp(code, l.f, r.f);
  } else {
    out.i = IntOp(code, l.i, r.i);
  }
}

// A plain value read as AsStr reads it: a view of a string element, or the text of a number or
// flag made in `buf`.
[[gnu::always_inline]] inline int TextOf(const TCustomParam& v, std::string& buf,
                                         std::string_view& out) {
  switch (v.StorageType()) {
    case kTypeStr: {
      const auto& items = static_cast<const TParamStr&>(v).Items();
      if (items.empty()) return 0;
      out = items[0];
      return kTypeStr;
    }
    case kTypeInt:
    case kTypeFloat:
    case kTypeFlag: {
      ExprScalar s;
      if (!ScalarOf(v, s)) return 0;
      buf = s.type == kTypeInt     ? IntToText(s.i)
            : s.type == kTypeFloat ? FloatToText(s.f)
                                   : FlagToText(s.i != 0);
      out = buf;
      return s.type;
    }
    default:
      return 0;
  }
}

}  // namespace

[[gnu::always_inline]] inline TParamCollectionItem* TKovaParser::Cached(TParamCollection& store,
                                                                        const std::string& name,
                                                                        NameCache& cache) {
  if (cache.generation != store.Generation()) {
    cache.item = store.FindItem(name);
    cache.generation = store.Generation();
  }
  return cache.item;
}

[[gnu::always_inline]] inline bool TKovaParser::ReadScalar(Operand& od, TParamCollection& store,
                                                           Scalar& out) {
  if (!od.name) {
    CopyScalar(out, od.constant);
    return out.type != 0;
  }
  if (od.temp >= 0) {
    const Temp& t = temps_[static_cast<size_t>(od.temp)];
    if (t.run == run_) {
      if (!t.held) return ScalarOf(t.item->Value(), out);
      CopyScalar(out, t.scalar);
      return true;
    }
  }
  const TParamCollectionItem* it = Cached(store, *od.name, od.cache);
  return it && ScalarOf(it->Value(), out);
}

[[gnu::always_inline]] inline int TKovaParser::ReadText(Operand& od, TParamCollection& store,
                                                        std::string& buf, std::string_view& out) {
  if (!od.name) return TextOf(*od.param, buf, out);
  if (od.temp >= 0) {
    Temp& t = temps_[static_cast<size_t>(od.temp)];
    if (t.run == run_) {
      if (!t.held) return TextOf(t.item->Value(), buf, out);
      // A held scalar reads as its variable would.
      TempItem(od.temp);
      return TextOf(t.item->Value(), buf, out);
    }
  }
  const TParamCollectionItem* it = Cached(store, *od.name, od.cache);
  return it ? TextOf(it->Value(), buf, out) : 0;
}

// The destination as the general path finds it: a live temporary, else a variable of the
// temporary's name, else a new temporary; other names are variables.
[[gnu::always_inline]] inline bool TKovaParser::FindDestination(Step& step, TParamCollection& store,
                                                                Destination& out) {
  if (step.destTemp >= 0) {
    Temp& t = temps_[static_cast<size_t>(step.destTemp)];
    if (t.run == run_) {
      if (t.held)
        out.held = &t;
      else
        out.value = &t.item->Value();
      return true;
    }
  }
  TParamCollectionItem* it = Cached(store, *step.dest, step.destCache);
  if (it) {
    out.value = &it->Value();
    return true;
  }
  if (step.destTemp < 0) return false;  // missing: the general path says so
  out.fresh = &temps_[static_cast<size_t>(step.destTemp)];
  return true;
}

bool TKovaParser::RunScalar(Step& step, TParamCollection& store) {
  Scalar l, r, result;
  if (!ReadScalar(operands_[step.first], store, l)) return false;
  if (step.code == kOpAssign) {
    CopyScalar(result, l);
  } else {
    if (!ReadScalar(operands_[step.first + 1], store, r) || r.type != l.type) return false;
    result.type = static_cast<uint8_t>(ScalarResultType(step.code, l.type));
    if (result.type == 0) return false;
  }
  Destination d;
  if (!FindDestination(step, store, d)) return false;
  if (d.held && d.held->scalar.type != result.type) return false;
  if (d.value && !IsScalarStore(*d.value, result.type)) return false;
  if (step.code != kOpAssign) ApplyScalar(step.code, l, r, result);
  if (d.fresh) {
    d.fresh->run = run_;
    d.fresh->held = true;
    CopyScalar(d.fresh->scalar, result);
  } else if (d.held) {
    CopyScalar(d.held->scalar, result);
  } else {
    WriteScalar(*d.value, result);
  }
  return true;
}

bool TKovaParser::RunText(Step& step, TParamCollection& store) {
  std::string_view l, r;
  const int type = ReadText(operands_[step.first], store, leftText_, l);
  if (type == 0) return false;
  if (step.code == kOpConcat && ReadText(operands_[step.first + 1], store, rightText_, r) == 0)
    return false;
  Destination d;
  if (!FindDestination(step, store, d) || d.held) return false;
  // A copy makes a temporary of its operand's type; only a string one is made here.
  if (d.fresh && step.code == kOpAssign && type != kTypeStr) return false;
  if (d.value && !IsScalarStore(*d.value, kTypeStr)) return false;
  if (d.fresh) {
    // A new temporary is none of the operands, so its text is written in place.
    std::string& text = static_cast<TParamStr&>(FreshStringTemp(step.destTemp)).Items()[0];
    text.assign(l);
    text.append(r);
    return true;
  }
  // A variable may be an operand too: the text is made aside, and the buffers change places so
  // both keep their capacity for the next run.
  text_.assign(l);
  text_.append(r);
  static_cast<TParamStr&>(*d.value).Items()[0].swap(text_);
  return true;
}

// ---- evaluator: the general path ----

// Names are resolved once per operation and kept while the store's generation stands; the
// temporaries are made once per expression. Everything else is read from the variables as they
// are now, so a run sees what a run that looked every name up would see.
void TKovaParser::Plan() {
  std::vector<const std::string*> tempNames;
  auto tempSlot = [&](const std::string& name) {
    for (size_t i = 0; i < tempNames.size(); ++i)
      if (*tempNames[i] == name) return static_cast<int>(i);
    return -1;
  };
  for (const TOpeData& op : ops_)
    if (op.destIsTemp && tempSlot(op.dest) < 0) tempNames.push_back(&op.dest);
  size_t operandCount = 0;
  for (const TOpeData& op : ops_)
    operandCount += op.operands.size();
  // Made one after another at their final sizes, the four arrays usually lie side by side.
  temps_.clear();
  temps_.resize(tempNames.size());
  for (size_t i = 0; i < tempNames.size(); ++i)
    temps_[i].name = tempNames[i];
  steps_.assign(ops_.size(), Step{});
  operands_.clear();
  operands_.reserve(operandCount);
  args_.clear();
  args_.reserve(operandCount);
  // A plain expression ends by giving its value to ____arg.
  argTemp_ = !ops_.empty() && ops_.back().code == kOpAssign && ops_.back().dest == "____arg"
                 ? tempSlot("____arg")
                 : -1;
  for (size_t k = 0; k < ops_.size(); ++k) {
    const TOpeData& op = ops_[k];
    Step& step = steps_[k];
    step.first = static_cast<uint32_t>(operands_.size());
    step.count = static_cast<uint32_t>(op.operands.size());
    step.dest = &op.dest;
    step.destTemp = op.destIsTemp ? tempSlot(op.dest) : -1;
    step.code = op.code;
    const bool direct = IsDirect(op.code) && op.operands.size() == OperandsNeeded(op.code);
    step.scalarPath = direct && op.code != kOpConcat;
    step.textPath = direct && (op.code == kOpAssign || op.code == kOpConcat);
    step.bindsOperands = op.code == kOpCall || op.code == kOpDim || op.code > kOpLast;
    for (const auto& o : op.operands) {
      Operand od;
      od.param = o.get();
      if (o->IsReference()) {
        od.name = &static_cast<const TParamVar&>(*o).TargetName();
        od.temp = IsTempName(*od.name) ? tempSlot(*od.name) : -1;
      } else if (direct) {
        // The operands of a direct operation are never handed on, so they stay as loaded.
        ScalarOf(*o, od.constant);
      }
      operands_.push_back(od);
      args_.push_back(o.get());
    }
  }
  KeepConstants();
}

// A temporary given a string constant by one copy, and only ever read by operations that read
// their operands (never handed to a call or an element reference), holds that constant in
// every run: the copy is made here once, and each run only makes it live.
void TKovaParser::KeepConstants() {
  std::vector<int> writes(temps_.size()), handedOn(temps_.size());
  for (const Step& step : steps_) {
    if (step.destTemp >= 0) ++writes[static_cast<size_t>(step.destTemp)];
    for (uint32_t j = 0; j < step.count; ++j) {
      const Operand& od = operands_[step.first + j];
      if (od.temp >= 0 && step.bindsOperands) ++handedOn[static_cast<size_t>(od.temp)];
    }
  }
  for (Step& step : steps_) {
    if (step.code != kOpAssign || step.count != 1 || step.destTemp < 0 || step.destTemp == argTemp_)
      continue;
    const auto slot = static_cast<size_t>(step.destTemp);
    const Operand& od = operands_[step.first];
    if (od.name || od.param->StorageType() != kTypeStr || writes[slot] != 1 || handedOn[slot] != 0)
      continue;
    MakeTemp(step.destTemp, kTypeStr).Value().SetStr(od.param->AsStr());
    temps_[slot].run = 0;  // made, but live in no run yet
    step.keptConstant = true;
  }
}

TParamCollectionItem* TKovaParser::Lookup(TParamCollection& store, const std::string& name,
                                          int temp, NameCache& cache) {
  if (temp >= 0 && temps_[static_cast<size_t>(temp)].run == run_) return &TempItem(temp);
  return Cached(store, name, cache);
}

TParamCollectionItem& TKovaParser::MakeTemp(int slot, int type) {
  Temp& t = temps_[static_cast<size_t>(slot)];
  TCustomParam* v = t.item ? &t.item->Value() : nullptr;
  if (v && type == kTypeVar && v->IsReference()) {
    static_cast<TParamVar&>(*v).Unbind();
    static_cast<TParamVar&>(*v).SetElementIndex(0);
  } else if (v && v->StorageType() == type) {
    MakeFresh(*v);
  } else {
    auto fresh = TParamCollection::NewItem(type);
    fresh->SetName(*t.name);
    t.item = std::move(fresh);
  }
  t.run = run_;
  t.held = false;
  return *t.item;
}

TCustomParam& TKovaParser::FreshStringTemp(int slot) {
  Temp& t = temps_[static_cast<size_t>(slot)];
  // Its text is replaced whole, so a scalar string from an earlier run serves as it is.
  if (!t.item || !IsScalarStore(t.item->Value(), kTypeStr)) return MakeTemp(slot, kTypeStr).Value();
  t.run = run_;
  t.held = false;
  return t.item->Value();
}

TParamCollectionItem& TKovaParser::TempItem(int slot) {
  Temp& t = temps_[static_cast<size_t>(slot)];
  if (t.held) {
    Scalar s;
    CopyScalar(s, t.scalar);
    WriteScalar(MakeTemp(slot, s.type).Value(), s);
  }
  return *t.item;
}

void TKovaParser::RunOp(size_t k, TParamCollection& store, TSysFuncMan& funcs) {
  Step& step = steps_[k];
  if (step.keptConstant && !Cached(store, *step.dest, step.destCache)) {
    temps_[static_cast<size_t>(step.destTemp)].run = run_;
    return;
  }
  if (step.textPath && RunText(step, store)) return;
  TOpeData& op = ops_[k];
  if (op.operands.size() < OperandsNeeded(op.code)) BadOperation(op);
  // 1. Resolve the reference operands. Those that reach only a plain stored value are read
  // from it directly; the others are bound, and unbound when the operation ends.
  BoundOperands unbind(op);
  TCustomParam* lr[2] = {nullptr, nullptr};
  for (size_t j = 0; j < step.count; ++j) {
    Operand& od = operands_[step.first + j];
    TCustomParam* o = od.param;
    if (od.name) {
      auto* ref = static_cast<TParamVar*>(o);
      TParamCollectionItem* it = Lookup(store, *od.name, od.temp, od.cache);
      if (!it) Missing(*od.name);
      const TCustomParam& v = it->Value();
      if (!step.bindsOperands && v.IsStorage()) {
        o = &it->Value();
      } else {
        ref->Bind(it, v.IsReference() ? static_cast<const TParamVar&>(v).ElementIndex() : 0);
        unbind.Arm();
      }
    }
    if (j < 2) lr[j] = o;
  }
  TCustomParam* l = lr[0];
  TCustomParam* r = lr[1];
  const std::span<TCustomParam* const> args(args_.data() + step.first, step.count);

  // 2. Make a temporary destination of the operation's type.
  TParamCollectionItem* dest = nullptr;
  if (step.destTemp >= 0 && temps_[static_cast<size_t>(step.destTemp)].run == run_)
    dest = &TempItem(step.destTemp);
  if (!dest && step.destTemp >= 0 && !Cached(store, op.dest, step.destCache)) {
    dest = &MakeTemp(step.destTemp, TempType(op, l, funcs, args));
    if (op.code == kOpDim) {
      auto* arr = dynamic_cast<TParamVar*>(l);
      if (!arr) BadOperation(op);
      std::vector<int32_t> idx;
      for (size_t j = 1; j < op.operands.size(); ++j)
        idx.push_back(op.operands[j]->AsInt());
      TParamCollection::BindElementTo(static_cast<TParamVar&>(dest->Value()), arr->Target(),
                                      arr->TargetName(), idx);
    }
  }
  // 3. Compute.
  if (!dest) dest = Cached(store, op.dest, step.destCache);
  if (!dest) Missing(op.dest);
  Compute(op, *dest, l, r, args, store, funcs);
}

void TKovaParser::TakeResult() {
  const Temp& t = temps_[static_cast<size_t>(argTemp_)];
  if (t.held && result_ && IsScalarStore(*result_, t.scalar.type)) {
    WriteScalar(*result_, t.scalar);
    hasResult_ = true;
    return;
  }
  const TParamCollectionItem& arg = TempItem(argTemp_);
  const TCustomParam& v = arg.Value();
  if (result_ && IsScalarStore(v, kTypeStr) && IsScalarStore(*result_, kTypeStr)) {
    // The result's buffer is kept.
    static_cast<TParamStr&>(*result_).Items()[0] = static_cast<const TParamStr&>(v).Items()[0];
    hasResult_ = true;
    return;
  }
  // The value object of the last run is reused when the type is the same.
  if (result_ && result_->IsStorage() && v.TypeCode() == result_->TypeCode())
    result_->AssignConverted(v);
  else
    result_ = TParamCollection::CopyValueOf(arg);
  hasResult_ = true;
}

void TKovaParser::Evaluate(TParamCollection& store, TSysFuncMan& funcs) {
  if (running_) {
    // Hardened: an expression run again while it runs (a function that evaluates it) runs as a
    // copy, because the two runs must not share temporaries.
    TKovaParser nested(*this);
    nested.Evaluate(store, funcs);
    result_ = std::move(nested.result_);
    hasResult_ = nested.hasResult_;
    lastError_ = nested.lastError_;
    return;
  }
  running_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{running_};
  if (steps_.size() != ops_.size()) Plan();
  hasResult_ = false;
  lastError_.clear();
  if (++run_ == 0) {
    // After 2^32 runs the count starts again, above every temporary's mark.
    for (Temp& t : temps_)
      t.run = 0;
    run_ = 1;
  }

  bool failed = false;
  try {
    for (size_t k = 0; k < steps_.size(); ++k) {
      // Most operations take the scalar path; it is tried here, saving a call for each.
      Step& step = steps_[k];
      if (step.scalarPath && RunScalar(step, store)) continue;
      RunOp(k, store, funcs);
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
  if (!failed && argTemp_ >= 0 && temps_[static_cast<size_t>(argTemp_)].run == run_) {
    try {
      TakeResult();
    } catch (const Error& e) {
      hasResult_ = false;
      lastError_ = e.what();
    }
  }
}

TKovaParser CompileExpression(const std::string& text) {
  TBuildKovaParser b;
  b.Compile(text);
  const Bytes bytes = b.Save();
  TKovaParser p;
  p.Load(bytes);
  return p;
}

}  // namespace kova
