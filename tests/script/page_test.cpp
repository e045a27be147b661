#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "expr/params.h"
#include "expr/sysfunc.h"
#include "script/page.h"
#include "script/page_builder.h"

namespace kova {
namespace {

using test::E;
using test::PageBuilder;
using test::S;

// What follows the stated commands is not part of them: the page loads and keeps it only so
// that it writes back byte for byte.
TEST(Page, BytesAfterTheLastCommandAreKeptButNotRead) {
  PageBuilder b("p.ksb");
  b.Add("Label", {S("top")}).Add("Calc", {E("1 + 1")});
  const Bytes plain = b.Build();
  const CommandFactory commands = test::ScriptCommands();
  for (const Bytes& extra : {Bytes{}, Bytes{0}, Bytes{0x0E, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}) {
    SCOPED_TRACE(extra.size());
    Bytes file = plain;
    file.insert(file.end(), extra.begin(), extra.end());
    TPage page("p.ksb");
    ASSERT_NO_THROW(page.Load(file, commands));
    EXPECT_EQ(page.Count(), 2);
    EXPECT_EQ(page.FindLabel("top"), 0);
    EXPECT_EQ(page.TrailingBytes(), extra);
    EXPECT_EQ(page.Save(), file);
  }
}

TEST(Page, TooOldPagesAskForARebuild) {
  PageBuilder b("old.ksb", 102);
  b.Add("Calc", {E("1")});
  TPage page("old.ksb");
  try {
    page.Load(b.Build(), CommandFactory());
    FAIL() << "a page of version 102 loaded";
  } catch (const PageTooOldError& e) {
    EXPECT_EQ(std::string(e.what()), "old.ksb\nリビルドしてください");
  }
}

Bytes Of(std::span<const uint8_t> b) {
  return Bytes(b.begin(), b.end());
}

// Where an expression's bytes are in a page file.
size_t OffsetOf(const Bytes& file, const PageExpr& e) {
  const auto stored = e.Stored();
  const auto at = std::search(file.begin(), file.end(), stored.begin(), stored.end());
  return static_cast<size_t>(at - file.begin());
}

// A page leaves its expressions unbuilt, but a damaged one still fails the load, with the
// message and offset the evaluator's loader gives for those bytes.
TEST(Page, DamagedExpressionsFailTheLoadAsTheEvaluatorsLoaderDoes) {
  PageBuilder b("p.ksb");
  b.Add("Label", {S("top")}).Add("Calc", {E("x = 1.5")});
  const Bytes plain = b.Build();
  // "x = 1.5": count, code, "x", one operand, its kind at 14 and the float at 15.
  const size_t at = OffsetOf(plain, test::X("x = 1.5"));
  ASSERT_LT(at, plain.size());
  const struct {
    const char* what;
    size_t offset;  // from the expression's start
    Bytes bytes;    // written there; none: the file ends there
    const char* refusal;
  } cases[] = {
      {"operand kind 9", 14, {9}, "invalid operand kind 9"},
      {"infinite float", 15, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}, "not finite"},
      {"operation count beyond the page", 0, {0xFF, 0xFF, 0xFF, 0x7F}, "operation count"},
      {"page ends in the float", 20, {}, "float of 10 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = plain;
    if (c.bytes.empty())
      file.resize(at + c.offset);
    else
      std::copy(c.bytes.begin(), c.bytes.end(), file.begin() + static_cast<long>(at + c.offset));
    std::string expected;
    try {
      ByteReader r(file, "p.ksb");
      r.Seek(at);
      TKovaParser().LoadFromStream(r);
    } catch (const FormatError& e) {
      expected = e.what();
    }
    EXPECT_NE(expected.find(c.refusal), std::string::npos) << expected;
    TPage page("p.ksb");
    try {
      page.Load(file, test::ScriptCommands());
      ADD_FAILURE() << "the damaged page loaded";
    } catch (const FormatError& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
}

// An expression is built when it is first asked for, once for all its copies, and gives the
// value the stored bytes say.
TEST(Page, ExpressionsAreBuiltOnFirstUseOnceForAllCopies) {
  PageBuilder b("p.ksb");
  b.Add("Calc", {E("1 + 2 * 3")});
  TPage page("p.ksb");
  page.Load(b.Build(), test::ScriptCommands());
  const PageExpr copy = page.At(0).ExprField(0);
  std::vector<PageExpr> copies(4, copy);
  std::vector<TKovaParser*> built(copies.size());
  {
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < copies.size(); ++i)
      threads.emplace_back([&, i] { built[i] = copies[i].Parser(); });
  }
  TKovaParser* parser = page.At(0).ExprField(0).Parser();
  ASSERT_NE(parser, nullptr);
  EXPECT_EQ(copy.Parser(), parser);
  EXPECT_EQ(std::count(built.begin(), built.end(), parser), 4);
  TParamCollection store;
  TSysFuncMan funcs;
  parser->Evaluate(store, funcs);
  ASSERT_TRUE(parser->Result());
  EXPECT_EQ(parser->Result()->AsInt(), 7);

  const PageExpr none;
  EXPECT_EQ(none.Parser(), nullptr);
  EXPECT_TRUE(none.Stored().empty());
  EXPECT_TRUE(none.Empty());
}

// A component command holds an expression for each property its code has in the table (an
// empty one where none was given) and none for the others, bits past the last code included.
TEST(Page, ComponentCommandsHoldTheTablesPropertiesOnly) {
  PageBuilder b("p.ksb");
  const int code = CommandByName("BoxNew")->code;
  for (int prop : {0, 7, kPropertyCount - 1, kPropertyCount + 3})
    b.Page().Properties().Set(code, prop);
  b.Page().StoreTable();
  auto given = std::make_shared<PropExprs>();
  given->Set(kPropertyCount - 1, test::X("5"));
  given->Set(0, test::X("\"box\""));
  b.Add("BoxNew", {FieldValue(given)});
  const Bytes file = b.Build();

  TPage page("p.ksb");
  page.Load(file, test::ScriptCommands());
  const auto& props = *std::get<std::shared_ptr<PropExprs>>(page.At(0).Field(0));
  std::vector<int> codes;
  for (const auto& entry : props.Entries())
    codes.push_back(entry.prop);
  EXPECT_EQ(codes, (std::vector<int>{0, 7, kPropertyCount - 1}));
  ASSERT_TRUE(props.Find(7));
  EXPECT_TRUE(props.Find(7)->Empty());
  EXPECT_FALSE(props.Find(1));
  EXPECT_FALSE(props.Find(kPropertyCount + 3));
  ASSERT_TRUE(props.Find(kPropertyCount - 1));
  EXPECT_EQ(Of(props.Find(kPropertyCount - 1)->Stored()), Of(test::X("5").Stored()));
  EXPECT_EQ(page.Save(), file);
}

TEST(Page, PropertyExpressionsStayInCodeOrder) {
  PropExprs props;
  props.Set(9, test::X("1"));
  props.Set(2, test::X("2"));
  props.Set(5, test::X("3"));
  props.Set(9, test::X("4"));
  props.Erase(5);
  props.Erase(6);
  ASSERT_EQ(props.Entries().size(), 2u);
  EXPECT_EQ(props.Entries()[0].prop, 2);
  EXPECT_EQ(props.Entries()[1].prop, 9);
  EXPECT_EQ(Of(props.Find(9)->Stored()), Of(test::X("4").Stored()));
  EXPECT_FALSE(props.Find(5));
}

}  // namespace
}  // namespace kova
