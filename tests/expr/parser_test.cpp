#include <gtest/gtest.h>

#include <optional>

#include "common/bytes.h"
#include "common/error.h"
#include "expr_fixture.h"

namespace kova {
namespace {

using test::ExprEnv;

// Pieces of the stored form, written out by hand.
void Str(Bytes& b, std::string_view s) {
  // The length goes out as four bytes, lowest first, followed by the raw bytes with no terminator:
  // a 5-byte name becomes 05 00 00 00 and then its five characters.
  for (int i = 0; i < 4; ++i)
    b.push_back(static_cast<uint8_t>(s.size() >> (8 * i)));
  b.insert(b.end(), s.begin(), s.end());
}
// Same byte order as the lengths in Str, lowest byte first.
void U32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Compile throws an Error on bad text, as the Errors test relies on, so this only returns bytes
// for text that compiled.
Bytes Compiled(const std::string& text) {
  TBuildKovaParser b;
  b.Compile(text);
  return b.Save();
}

// 1 + 2 takes two operations: the sum of two integer operands (kind 1, then four bytes) into the
// temporary ____0, then a one-operand copy of the variable ____0 (kind 0) into ____arg, which
// carries the result.
TEST(StoredForm, OnePlusTwo) {
  Bytes e;
  U32(e, 2);
  e.push_back(2), Str(e, "____0"), U32(e, 2);
  e.push_back(1), U32(e, 1);
  e.push_back(1), U32(e, 2);
  e.push_back(1), Str(e, "____arg"), U32(e, 1);
  e.push_back(0), Str(e, "____0");
  EXPECT_EQ(Compiled("1 + 2"), e);
}

// An assignment writes straight into x: one copy operation, with no temporary and no ____arg.
TEST(StoredForm, AssignFive) {
  Bytes e;
  U32(e, 1);
  e.push_back(1), Str(e, "x"), U32(e, 1);
  e.push_back(1), U32(e, 5);
  EXPECT_EQ(Compiled("x = 5"), e);
}

TEST(StoredForm, AssignNegativeFloat) {
  Bytes e;
  U32(e, 2);
  // The sign becomes 0 - 1.5 into a temporary.
  e.push_back(3), Str(e, "____0"), U32(e, 2);
  // The left operand is the integer 0; the float follows as kind 2 with ten bytes of its own.
  e.push_back(1), U32(e, 0);
  e.push_back(2);
  for (uint8_t b : {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F})
    e.push_back(b);  // 1.5
  // x then copies the temporary, so the sign costs one more operation than the plain literal in
  // AssignFive.
  e.push_back(1), Str(e, "x"), U32(e, 1);
  e.push_back(0), Str(e, "____0");
  EXPECT_EQ(Compiled("x = -1.5"), e);
}

TEST(StoredForm, LengthOfKanji) {
  Bytes e;
  U32(e, 3);
  // A literal argument first goes into its own temporary, ____0.
  e.push_back(1), Str(e, "____0"), U32(e, 1);
  e.push_back(4), Str(e, "\x95\x5C");  // 表, whose trail byte is a backslash
  // The call stores operand count 1, then the function index, then the operand, so the index is
  // not counted among the operands.
  e.push_back(11), Str(e, "____1"), U32(e, 1), e.push_back(5);  // Length
  e.push_back(0), Str(e, "____0");
  e.push_back(1), Str(e, "____arg"), U32(e, 1);
  e.push_back(0), Str(e, "____1");
  // The expected literal keeps both bytes untouched, so its trail byte was not read as the start
  // of an escape.
  EXPECT_EQ(Compiled("Length(\"\x95\x5C\")"), e);
}

// Loading a compiled block and writing it back must give the same bytes; the texts cover element
// assignment, calls, escapes, grouping, unary minus, a comparison and nested calls.
TEST(StoredForm, RoundTripsThroughTheEvaluatorsWriter) {
  for (const char* text : {"a[1, 2] = Copy(\"x\\n\", 1) ++ (b + 1) * -c", "1.5 < TRUE",
                           "IntToStr(GetArraySize(q, 0), 3)"}) {
    const Bytes first = Compiled(text);
    TKovaParser p;
    p.Load(first);
    ByteWriter w;
    p.SaveToStream(w);
    EXPECT_EQ(w.Data(), first) << text;
  }
}

TEST(StoredForm, ReaderRefusesBrokenData) {
  // One operation into d with the given code, a stated operand count k and whatever bytes follow.
  auto op = [](uint8_t code, uint32_t k, std::vector<uint8_t> tail) {
    Bytes b;
    U32(b, 1);
    b.push_back(code), Str(b, "d"), U32(b, k);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  const struct {
    const char* what;
    Bytes data;
  } cases[] = {
      {"operand kind 5", op(1, 1, {5, 0, 0, 0, 0})},
      {"operand kind 5 of an unknown code", op(200, 1, {5, 0, 0, 0, 0})},
      {"truncated function index", op(11, 0, {})},
      {"operand count beyond the data", op(1, 0x10000000, {})},
      {"operation count beyond the data", Bytes{0xFF, 0xFF, 0xFF, 0xFF}},
      {"truncated string", op(1, 1, {4, 9, 0, 0, 0, 'a'})},
      {"truncated float", op(1, 1, {2, 0, 0})},
  };
  // Every case must fail inside Load with FormatError: an unknown code such as 200 still has its
  // operand kinds checked, and a count far beyond the remaining bytes is refused rather than read.
  for (const auto& c : cases) {
    TKovaParser p;
    EXPECT_THROW(p.Load(c.data), FormatError) << c.what;
  }
}

// Codes a newer tool may write: the block loads (and writes back unchanged); only running it
// shows them. An unknown function does nothing; an unknown operation stops the expression there.
TEST(StoredForm, UnknownCodesLoadAndFailOnlyWhenRun) {
  // x = 5; then the operation under test into ____0; then y = 7; the value of ____0 is the result.
  auto block = [](uint8_t code, std::optional<uint8_t> func, uint32_t operands) {
    // Four operations, so the count written first is 4; ____arg copies ____0 last, which makes
    // ____0 the result.
    ByteWriter w;
    w.U32(4);
    w.U8(kOpAssign);
    w.LpString("x");
    w.U32(1);
    w.U8(kTypeInt);
    w.I32(5);
    w.U8(code);
    w.LpString("____0");
    w.U32(operands);
    // Only calls carry the function index byte, after the operand count and before the operands.
    if (func) w.U8(*func);
    for (uint32_t i = 0; i < operands; ++i) {
      w.U8(kTypeInt);
      w.I32(3);
    }
    w.U8(kOpAssign);
    w.LpString("y");
    w.U32(1);
    w.U8(kTypeInt);
    w.I32(7);
    w.U8(kOpAssign);
    w.LpString("____arg");
    w.U32(1);
    w.U8(kTypeVar);
    w.LpString("____0");
    return w.Take();
  };
  const struct {
    const char* what;
    Bytes data;
    bool runsThrough;  // the operations after it ran and the result is the untouched 0
  } cases[] = {
      {"code 0", block(0, std::nullopt, 2), false},
      {"code 21", block(21, std::nullopt, 2), false},
      {"code 255 without operands", block(255, std::nullopt, 0), false},
      {"function 143", block(kOpCall, 143, 1), true},
      {"function 255", block(kOpCall, 255, 0), true},
  };
  // Each block must load, be written back byte for byte, then run with x and y created as integers
  // holding 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExprEnv env;
    env.store.NewVariable("x", kTypeInt, 0);
    env.store.NewVariable("y", kTypeInt, 0);
    TKovaParser p;
    ASSERT_NO_THROW(p.Load(c.data));
    ByteWriter again;
    p.SaveToStream(again);
    EXPECT_EQ(again.Data(), c.data);
    p.Evaluate(env.store, env.funcs);
    // x = 5 comes first, so it ran in every case.
    EXPECT_EQ(env.store.FindItem("x")->Value().AsInt(), 5);
    // y is 7 only when evaluation went past the operation under test.
    EXPECT_EQ(env.store.FindItem("y")->Value().AsInt(), c.runsThrough ? 7 : 0);
    if (c.runsThrough) {
      EXPECT_EQ(p.LastError(), "");
      ASSERT_TRUE(p.Result());
      EXPECT_EQ(p.Result()->AsInt(), 0);
    } else {
      EXPECT_NE(p.LastError().find("不正な式"), std::string::npos) << p.LastError();
      // A stopped run leaves no result at all rather than a 0.
      EXPECT_FALSE(p.Result());
    }
  }
}

// Each text must throw an Error whose message equals the given text exactly; a text that compiles
// is recorded as a failure. Chained assignment, dangling operators, unbalanced brackets, an empty
// index and a wrong argument count are all refused while compiling, and length shows that function
// names match case-sensitively.
TEST(Compiler, Errors) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"a = b = 1", "構文エラー"},
      {"1 +", "構文エラー"},
      {"x =", "構文エラー"},
      {"= 1", "構文エラー"},
      {"1 * * 2", "構文エラー"},
      {"(1 + 2", "構文エラー"},
      {"1 + 2)", "構文エラー"},
      {"a[1", "構文エラー"},
      {"a]1[", "構文エラー"},
      {"f(a]", "構文エラー"},
      {"+[1]", "構文エラー"},
      {"* 2", "構文エラー"},
      {"a[]", "配列の添え字が不正です"},
      {"a[ ] = 1", "配列の添え字が不正です"},
      {"NoSuch(1)", "\"NoSuch\" 関数名がありません"},
      {"length(\"a\")", "\"length\" 関数名がありません"},
      {"Length(1, 2)", "Length 引数の数が不正です"},
      {"Length()", "Length 引数の数が不正です"},
      {"DBDelete(1)", "DBDelete 引数の数が不正です"},
  };
  for (const auto& c : cases) {
    try {
      Compiled(c.text);
      ADD_FAILURE() << c.text;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.error) << c.text;
    }
  }
}

// 200 nested groups compile and 300 throw, so the depth limit lies between them.
TEST(Compiler, NestingDepthIsLimited) {
  const std::string ok = std::string(200, '(') + "1" + std::string(200, ')');
  EXPECT_NO_THROW(Compiled(ok));
  const std::string deep = std::string(300, '(') + "1" + std::string(300, ')');
  EXPECT_THROW(Compiled(deep), Error);
}

TEST(Compiler, Shapes) {
  // Ops gives the compiled operations before saving, each with its code, destination and operand
  // names.
  auto ops = [](const std::string& text) {
    TBuildKovaParser b;
    b.Compile(text);
    return b.Ops();
  };
  // A single name is one copy into ____arg.
  auto v = ops("abc");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].code, kOpAssign);
  EXPECT_EQ(v[0].dest, "____arg");
  EXPECT_EQ(v[0].operands[0], "abc");
  // Redundant copies from groups are removed: f(((x))) passes x itself.
  v = ops("Length(((x)))");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].operands, (std::vector<std::string>{"Length", "x"}));
  // The product reads the temporary holding the group's sum directly, with no copy between: three
  // operations, the last copying into ____arg.
  v = ops("(1 + 2) * 3");
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[1].operands[0], v[0].dest);
  // An assignment leaves no ____arg.
  v = ops("a = b");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].dest, "a");
}

TEST(Evaluator, Table) {
  ExprEnv env;
  env.Var("i", kTypeInt).SetInt(7);
  env.Var("f", kTypeFloat).SetFloat(2.5L);
  env.Var("s", kTypeStr).SetStr("ab");
  env.Var("b", kTypeFlag).SetBool(true);
  env.Var("big", kTypeInt).SetInt(INT32_MAX);
  env.Var("min", kTypeInt).SetInt(INT32_MIN);
  env.Var("neg", kTypeInt).SetInt(-8);
  // The left operand decides the type, so in 1 + 2.5 the 2.5 enters as the integer 2, and 1 < 1.5
  // compares 1 with 1. neg >> 1 shifts in a zero (0xFFFFFFF8 becomes 0x7FFFFFFC), shift counts act
  // modulo 32 (1 << 33 is 2, 1 >> -1 shifts by 31), and division and remainder truncate toward
  // zero.
  const struct {
    const char* text;
    const char* result;
  } cases[] = {
      // Precedence and associativity.
      {"1 + 2 * 3", "7"},
      {"(1 + 2) * 3", "9"},
      {"10 - 4 - 3", "3"},
      {"2 * 3 % 4", "2"},
      {"1 << 2 + 1", "8"},
      {"1 + 1 == 2", "TRUE"},
      {"\"a\" ++ 1 == 1", "aTRUE"},  // ++ binds below the comparisons
      {"6 & 3 ^ 1 | 8", "11"},
      {"-2 * 3", "-6"},
      {"2 * -3", "-6"},
      {"- - 2", "2"},
      {"+5", "5"},
      // The left operand decides the type.
      {"1 + 2.5", "3"},
      {"2.5 + 1", "3.5"},
      {"7 / 2", "3"},
      {"7.0 / 2", "3.5"},
      {"-7 / 2", "-3"},
      {"-7 % 3", "-1"},
      {"7 % -3", "1"},
      {"1 < 1.5", "FALSE"},
      {"1.5 > 1", "TRUE"},
      {"\"b\" > \"a\"", "TRUE"},
      {"\"B\" > \"a\"", "FALSE"},
      {"\"10\" < \"9\"", "TRUE"},
      {"TRUE == 1", "TRUE"},
      {"1 <> 2", "TRUE"},
      {"s ++ 1", "ab1"},
      {"\"1\" + \"2\"", "3"},
      {"f + i", "9.5"},
      {"i + f", "9"},
      {"b + 1", "2"},
      {"s + 1", "1"},
      // Integer wrap, shifts and traps.
      {"big + 1", "-2147483648"},
      {"big * 2", "-2"},
      {"min - 1", "2147483647"},
      {"0 - min", "-2147483648"},
      {"neg >> 1", "2147483644"},
      {"neg << 1", "-16"},
      {"1 << 33", "2"},
      {"1 >> -1", "0"},
      {"min / -1", "<none>"},
      {"min % -1", "<none>"},
      {"1 / 0", "<none>"},
      {"1 % 0", "<none>"},
      {"1.0 / 0", "<none>"},
      {"1e4000", "1E4000"},
      {"1e5000", "<none>"},  // not a finite float: a variable name that does not exist
      {"1e300 * 1e300 * 1e300 * 1e300 * 1e300 * 1e300 * 1e300 * 1e300 * 1e300 * 1e300 * 1e300 * "
       "1e300 * 1e300 * 1e300 * 1e300 * 1e300 * 1e300",
       "<none>"},
      // Literals and escapes.
      {"\"a\\\"b\"", "a\"b"},
      {"\"a\\\\b\"", "a\\b"},
      {"\"a\\nb\"", "a\r\nb"},
      {"\"a\\tb\"", "a\\tb"},
      {"\"表\"", "表"},
      {"\"ソ\" ++ \"\\\\\"", "ソ\\"},
      {"\"(a + b)\"", "(a + b)"},
      {"\"表\\\"x\"", "表\"x"},  // 表's trail byte 0x5C does not escape; the next \" does
      {"\"ソ\\\\\" ++ \"\"", "ソ\\"},
      {"\"x = 1\"", "x = 1"},
      // Statements and failures.
      {"i = 3", "<none>"},
      {"nothing", "<none>"},
      {"nothing + 1", "<none>"},
  };
  // Integers wrap in 32 bits (big + 1 gives INT32_MIN), while min / -1, a zero divisor and a float
  // that is not finite give no result. Strings added with + count as numbers, "ab" being 0, and \n
  // in a literal becomes CR LF while \t stays as written.
  for (const auto& c : cases)
    EXPECT_EQ(env.Eval(c.text), c.result) << c.text;
}

TEST(Evaluator, AssignmentsConvertIntoTheDestination) {
  ExprEnv env;
  TCustomParam& f = env.Var("f", kTypeFloat);
  TCustomParam& s = env.Var("s", kTypeStr);
  TCustomParam& b = env.Var("b", kTypeFlag);
  // The temporary for -1.5 takes the integer type of the left 0, so 1.5 enters as 1 and f receives
  // -1; writing 0.0 keeps the subtraction in floats.
  EXPECT_EQ(env.Eval("f = -1.5"), "<none>");
  EXPECT_EQ(f.AsFloat(), -1.0L);
  env.Eval("f = 0.0 - 1.5");
  EXPECT_EQ(f.AsFloat(), -1.5L);
  env.Eval("s = 1 + 2");
  EXPECT_EQ(s.AsStr(), "3");
  env.Eval("s = 2.5 * 2");
  EXPECT_EQ(s.AsStr(), "5");
  // Only the exact text TRUE sets a flag; lower case gives FALSE.
  env.Eval("b = \"TRUE\"");
  EXPECT_TRUE(b.AsBool());
  env.Eval("b = \"true\"");
  EXPECT_FALSE(b.AsBool());
  // Earlier assignments stay when a later operation fails.
  TCustomParam& i = env.Var("i", kTypeInt);
  // Length fails on the unknown name before the addition runs, so the assignment never happens and
  // i keeps 0.
  EXPECT_EQ(env.Eval("i = 5 + Length(nothing)"), "<none>");
  EXPECT_EQ(i.AsInt(), 0);
  env.Eval("i = 4");
  EXPECT_EQ(env.Eval("i = i + 1"), "<none>");
  EXPECT_EQ(i.AsInt(), 5);
  // The left operand decides the result type, a string plus a number stays a string, and a
  // comparison gives a flag.
  EXPECT_EQ(env.ResultType("i + 0.5"), kTypeInt);
  EXPECT_EQ(env.ResultType("0.5 + i"), kTypeFloat);
  EXPECT_EQ(env.ResultType("\"a\" + 1"), kTypeStr);
  EXPECT_EQ(env.ResultType("1 == 1"), kTypeFlag);
}

TEST(Evaluator, ArrayElements) {
  ExprEnv env;
  TCustomParam& a = env.Var("a", kTypeInt);
  // A 3 by 4 array: element [r, c] sits at linear index r * 4 + c, so a[1, 2] is index 6, as
  // checked after the cases.
  a.SetDims({3, 4});
  env.Var("k", kTypeInt).SetInt(2);
  const struct {
    const char* text;
    const char* result;
  } cases[] = {
      {"a[1, 2] = 5", "<none>"},
      {"a[1, 2]", "5"},
      {"a[1,k] + a[ 1 , 1 + 1 ]", "10"},
      {"a[k - 1, (k)] * 2", "10"},
      {"a[0, 4]", "0"},  // only the linear index is checked: this is a[1, 0]
      {"a[3, 0]", "<none>"},
      {"a[-1, 0]", "<none>"},
      {"a[1]", "<none>"},
      {"a[a[1, 2] - 4, 2]", "5"},
      {"IntToStr(a[1, 2])", "5"},
      {"a[0, 0] = a[1, 2] + 1", "<none>"},
      {"a[0, 0]", "6"},
      {"k[0]", "2"},
      {"@KeyPush[256]", "TRUE"},
      {"@KeyPush[258]", "<none>"},
      {"@KeyPush[-1]", "<none>"},
      {"@ParamStr[0]", "<none>"},
      {"@ParamStr[1]", "<none>"},
  };
  // Only key 256 is set, so reading @KeyPush[256] gives TRUE.
  env.host.keys[256] = true;
  for (const auto& c : cases)
    EXPECT_EQ(env.Eval(c.text), c.result) << c.text;
  EXPECT_EQ(a.GetIntAt(6), 5);
  // Element writes keep both dimensions.
  EXPECT_EQ(a.DimCount(), 2);
  // Assigning to the whole array makes it a scalar.
  env.Eval("a = 1");
  EXPECT_EQ(a.Count(), 1);
}

TEST(Evaluator, NestedEvaluationKeepsItsOwnTemporaries) {
  ExprEnv env;
  // Calc gives the flag TRUE, which the concatenation appends as text.
  EXPECT_EQ(env.Eval("\"abc\" ++ Calc(\"1 + 1\")"), "abcTRUE");
  EXPECT_EQ(env.Eval("(\"x\" ++ \"y\") ++ Calc(\"(2 + 3) * 4\") ++ \"z\""), "xyTRUEz");
  env.Var("r", kTypeInt);
  EXPECT_EQ(env.Eval("Calc(\"r = (1 + 2) * 3\") ++ \"!\""), "TRUE!");
  // The assignment inside Calc's text reaches the shared store: (1 + 2) * 3 is 9.
  EXPECT_EQ(env.store.FindItem("r")->Value().AsInt(), 9);
  // Nothing is left behind in the store.
  EXPECT_FALSE(env.store.FindItem("____0"));
  EXPECT_FALSE(env.store.FindItem("____arg"));
}

// Only a text that compiled and ran reports TRUE; a failed one gives the empty result.
TEST(Evaluator, CalcReportsWhetherItsTextRan) {
  ExprEnv env;
  env.Var("r", kTypeInt);
  const std::pair<const char*, const char*> cases[] = {
      {"Calc(\"r = 4\")", "TRUE"},  {"Calc(\"  \")", ""},        {"Calc(\"r = \")", ""},
      {"Calc(\"r = 1 / 0\")", ""},  {"Calc(\"nosuch = 1\")", ""}, {"Calc(\"r + 1\")", "TRUE"}};
  for (const auto& [text, result] : cases)
    EXPECT_EQ(env.Eval(text), result) << text;
  // Only the first case assigned r; the failing r = 1 / 0 left it at 4, and r + 1 ran without
  // writing anything.
  EXPECT_EQ(env.store.FindItem("r")->Value().AsInt(), 4);
}

TEST(Evaluator, CalcRecursionIsLimited) {
  ExprEnv env;
  env.Var("n", kTypeInt);
  // Calls run first: each level runs the next one, then adds 1 + Length of the nested Calc's
  // result. The Calc of level 16 fails, which stops that level's run; so level 15's Calc gives
  // "" (level 15 adds 1) and levels 14 to 1 get "TRUE" (5 each).
  env.Var("code", kTypeStr).SetStr("n = n + 1 + Length(Calc(code))");
  EXPECT_EQ(env.Eval("Calc(code)"), "TRUE");
  EXPECT_EQ(env.store.FindItem("n")->Value().AsInt(), 1 + 14 * 5);
  // The depth counter is back to 0 once every level has returned, the failed one included.
  EXPECT_EQ(env.funcs.calcDepth, 0);
}

// Delete and Insert change a variable argument; given a constant, they must not change the
// constant held in the compiled expression, so both runs see abc, and the block saved after
// running Insert equals a fresh compile.
TEST(Evaluator, VarFunctionGivenAConstantLeavesTheExpressionAlone) {
  ExprEnv env;
  TKovaParser p = CompileExpression("Delete(\"abc\", 2) ++ \"abc\"");
  for (int run = 0; run < 2; ++run) {
    p.Evaluate(env.store, env.funcs);
    ASSERT_TRUE(p.Result());
    EXPECT_EQ(p.Result()->AsStr(), "abc");
  }
  TKovaParser q = CompileExpression("Insert(\"x\", \"abc\", 1)");
  q.Evaluate(env.store, env.funcs);
  ByteWriter w;
  q.SaveToStream(w);
  EXPECT_EQ(w.Data(), Compiled("Insert(\"x\", \"abc\", 1)"));
}

TEST(Evaluator, ElementPassedToVarFunctionIsACopy) {
  ExprEnv env;
  TCustomParam& a = env.Var("a", kTypeStr);
  a.SetDims({2});
  a.SetStrAt(1, "hello");
  // An array element is handed to Delete as a copy, so a[1] stays hello, while the plain variable
  // s is changed in place to h.
  env.Eval("Delete(a[1], 2)");
  EXPECT_EQ(a.GetStrAt(1), "hello");
  TCustomParam& s = env.Var("s", kTypeStr);
  s.SetStr("hello");
  env.Eval("Delete(s, 2)");
  EXPECT_EQ(s.AsStr(), "h");
}

TEST(Evaluator, FreedVariableBetweenRunsIsReportedNotDereferenced) {
  ExprEnv env;
  auto& item = env.store.NewVariable("t", kTypeInt, 1);
  item.Value().SetInt(3);
  TKovaParser p = CompileExpression("t + 1");
  p.Evaluate(env.store, env.funcs);
  ASSERT_TRUE(p.Result());
  EXPECT_EQ(p.Result()->AsInt(), 4);
  // FreeOwned(0) frees t, the store's only owned variable; the next run must report it missing and
  // give no result instead of reading the freed item.
  env.store.FreeOwned(0);
  p.Evaluate(env.store, env.funcs);
  EXPECT_FALSE(p.Result());
  EXPECT_EQ(p.LastError(), "\"t\" 変数がありません");
}

}  // namespace
}  // namespace kova
