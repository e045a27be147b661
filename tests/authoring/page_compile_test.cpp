/*
 * Compiles page source text and compares each saved page with bytes built by the page_util
 * helpers, one table row at a time. Further tests cover explicit .table layouts, labels resolved
 * across pages added to one PageCompiler before Finish, and a list of mistakes whose SourceError
 * must name "t.kss" and the line. A compiled page is also loaded through TPage with CommandFactory
 * and must save back to the same bytes. The last tests show that one PropertyKeys object maps a
 * catalogue name and its p-code to the same property, and that names added with Register stay in
 * that object alone.
 */
#include <gtest/gtest.h>

#include "authoring/page_decompile.h"
#include "authoring/page_source.h"
#include "authoring/property_keys.h"
#include "authoring/source_syntax.h"
#include "page_util.h"

namespace kova::test {
namespace {

using authoring::CompilePageSource;

// The page name defaults to main.ksb, and the Jump case expects that name to be stored when no
// page= is given; t.kss is the source name that every error must report.
Bytes Compile(const std::string& src, const std::string& name = "main.ksb") {
  return CompilePageSource(src, name, "t.kss", authoring::PropertyKeys())->Save();
}

// One table row: what labels the trace, source is compiled, and expected is the whole saved page,
// header included.
struct Case {
  const char* what;
  std::string source;
  Bytes expected;
};

std::vector<Case> Cases() {
  // T is the stored form of TRUE, which the cases expect wherever a command's cond is left out.
  const Bytes T = Ex("TRUE");
  std::vector<Case> c;
  c.push_back({"header and an empty expression", ".ksb version=110 return=int\nCalc expr={}\n",
               PageBytes(110, 1, {Rec(14, 2).E(Empty())})});
  c.push_back({"default header, comments and blank lines do not count as commands",
               "# a comment\n\nCalc expr={a = 1}\n  # indented comment\nTerminate\n",
               PageBytes(110, 1, {Rec(14, 3).E(Ex("a = 1")), Rec(45, 5)})});
  c.push_back({"base options", "Calc || off yield line=77 code=0x8e\nCalc || indent=-3\n",
               PageBytes(110, 1, {Rec(0x8e, 77, 0, 1, 0).E(Empty()), Rec(14, 2, -3).E(Empty())})});
  c.push_back({"exotic base bytes", "Calc || disabled=5 runon=9\n",
               PageBytes(110, 1, {Rec(14, 1, 0, 5, 9).E(Empty())})});
  c.push_back(
      {"indent by two spaces", ".ksb version=108 return=str\nIf cond={x > 1}\n  Calc\n    Calc\n",
       PageBytes(108, 4,
                 {Rec(0, 2).E(Ex("x > 1")), Rec(14, 3, 1).E(Empty()), Rec(14, 4, 2).E(Empty())})});
  c.push_back({"missing cond and page on Jump: TRUE and the page itself", "Jump index=3\n",
               PageBytes(110, 1, {Rec(4, 1).S("main.ksb").I(3).E(T)})});
  c.push_back({"an explicit empty cond stays empty", "Exit cond={}\nBreak cond={} target=-1\n",
               PageBytes(110, 1, {Rec(6, 1).E(Empty()), Rec(34, 2).E(Empty()).I(-1)})});
  c.push_back(
      {"Call with keys in any order and an argument list",
       "Call args=({1}, {\"a\"}) result=\"r\" page=\"sub.ksb\" index=0x10\n",
       PageBytes(110, 1,
                 {Rec(5, 1).S("sub.ksb").I(16).S("r").E(T).I(2).E(Ex("1")).E(Ex("\"a\""))})});
  c.push_back({"strings with escapes and CP932",
               "Label name=\"a\\\\b\\\"c\\r\\n\\t\\x81\\x40あ\"\n",
               PageBytes(110, 1, {Rec(3, 1).S("a\\b\"c\r\n\t\x81\x40\x82\xa0")})});
  c.push_back(
      {"VarNew names", "VarNew name=\"i\" type=float init={0} scope=status\nVarNew name=\"j\"\n",
       PageBytes(
           110, 1,
           {Rec(15, 1).S("i").B(2).E(Ex("0")).B(3), Rec(15, 2).S("j").B(1).E(Empty()).B(0)})});
  c.push_back(
      {"loops resolve exit, head and targets",
       "WhileInit init={i = 0}\n"
       "While cond={i < 3} exit=auto\n"
       "  If cond={i == 1}\n"
       "    Continue\n"
       "  Break target=auto\n"
       "WhileLoop step={i = i + 1}\n"
       "Terminate\n",
       PageBytes(110, 1,
                 {Rec(32, 1).E(Ex("i = 0")), Rec(31, 2).E(Ex("i < 3")).I(6),
                  Rec(0, 3, 1).E(Ex("i == 1")), Rec(35, 4, 2).E(T).I(5), Rec(34, 5, 1).E(T).I(6),
                  Rec(33, 6).E(Ex("i = i + 1")).I(1), Rec(45, 7)})});
  // Only the innermost open loop counts: the inner Break takes 4, the inner While's value, not the
  // outer 5. A WhileLoop with no step stores an empty expression, whereas a missing cond on While
  // or Break stores TRUE.
  c.push_back({"nested loops use the innermost",
               "While\n  While\n    Break\n  WhileLoop\nWhileLoop\n",
               PageBytes(110, 1,
                         {Rec(31, 1).E(T).I(5), Rec(31, 2, 1).E(T).I(4), Rec(34, 3, 2).E(T).I(4),
                          Rec(33, 4, 1).E(Empty()).I(1), Rec(33, 5).E(Empty()).I(0)})});
  // A label on the same page resolves even when it comes after the Jump; here the Label is the
  // second command and the index stored is 1.
  c.push_back({"labels of the page itself", "Jump index=:end\nLabel name=\"end\"\n",
               PageBytes(110, 1, {Rec(4, 1).S("main.ksb").I(1).E(T), Rec(3, 2).S("end")})});
  // Under version 106 the records keep their expression slots; the block ones are written empty,
  // as the three empty slots of MovieStop show.
  c.push_back(
      {"version 106 leaves out the block expressions",
       ".ksb version=106\nWait time={10}\nMovieStop\n",
       PageBytes(106, 1,
                 {Rec(7, 2).E(Empty()).E(Ex("10")), Rec(21, 3).E(Empty()).E(Empty()).E(Empty())})});
  c.push_back({"version 107 stores them", ".ksb version=107\nWait block={1}\n",
               PageBytes(107, 1, {Rec(7, 2).E(Empty()).E(Empty()).E(Ex("1"))})});
  // Even at version 104 GameSave writes an empty string and an empty expression after the slot
  // expression.
  c.push_back({"GameSave position from 105 on", ".ksb version=104\nGameSave slot={1}\n",
               PageBytes(104, 1, {Rec(38, 2).E(Ex("1")).S("").E(Empty())})});
  // [..] takes stored expression bytes in hex, so the HexOf of a compiled expression gives the
  // same record as the expression text, and [00000000] gives the same record as {}.
  c.push_back({"raw expression",
               "Calc expr=[00000000]\nCalc expr=[" + authoring::HexOf(Ex("a = b * 2")) + "]\n",
               PageBytes(110, 1, {Rec(14, 1).E(Empty()), Rec(14, 2).E(Ex("a = b * 2"))})});
  c.push_back(
      {"TextIns as hex", "TextIns hex=\"01ff\" box={\"m\"}\n",
       PageBytes(110, 1,
                 {Rec(20, 1).I(2).B(1).B(0xff).E(Ex("\"m\"")).E(Empty()).E(Empty()).E(Empty())})});
  // Implicit property table: the union of what each command of a code names.
  c.push_back({"property table from the names",
               "BoxNew p0={1} p9={2}\nBoxNew p3={3}\nSaveCabinet p161={} invert={1}\n",
               PageBytes(110, 1,
                         {Rec(8, 1).E(Ex("1")).E(Empty()).E(Empty()).E(Ex("2")),
                          Rec(8, 2).E(Empty()).E(Empty()).E(Ex("3")).E(Empty()),
                          Rec(59, 3).E(Empty()).E(Ex("1")).I(0)},
                         {{8, {0x0b, 0x02}},
                          {59, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}}})});
  // With parent=none and no other property named, the record is the base part alone, and no
  // property table entry is written for the code.
  c.push_back({"a component without properties is the base part only", "Timer parent=none\n",
               PageBytes(110, 1, {Rec(11, 1)})});
  // An object made without parent= goes on the active screen: an empty parent expression.
  c.push_back(
      {"the parent defaults to the empty expression", "Timer\nTimer parent={\"b\"}\n",
       PageBytes(110, 1, {Rec(11, 1).E(Empty()), Rec(11, 2).E(Ex("\"b\""))}, {{11, {0x02}}})});
  // The second Timer names a parent, so the table marks the parent slot for the whole code and the
  // first Timer gets an empty expression in it instead of nothing.
  c.push_back({"parent=none yields to another command of the code that has one",
               "Timer parent=none\nTimer\n",
               PageBytes(110, 1, {Rec(11, 1).E(Empty()), Rec(11, 2).E(Empty())}, {{11, {0x02}}})});
  return c;
}

// ASSERT_NO_THROW ends the test at the first case that throws, because there are then no bytes to
// compare.
TEST(PageCompile, SourcesGiveTheExpectedBytes) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    Bytes got;
    ASSERT_NO_THROW(got = Compile(c.source)) << c.source;
    EXPECT_EQ(got, c.expected) << c.source;
  }
}

TEST(PageCompile, ExplicitTableShapes) {
  // 2 records of 3 bytes: record 1 has bit 1, so Elseif-code commands would... only component
  // codes use it; BoxNew (8) is beyond the table, so it carries nothing.
  const std::string src =
      ".table count=70 size=3\n.table record=8 hex=\"02\"\n.table record=69 hex=\"ffff01\"\n"
      "BoxNew p1={5}\nBoxNew\n";
  // Expected header written by hand: version 110, one byte 1, a record count of 70 and a size of
  // 3, then 70 records of 3 bytes where only records 8 and 69 hold the .table hex, then the
  // command count 2.
  ByteWriter w;
  w.I32(110);
  w.U8(1);
  w.U32(70);
  w.U32(3);
  for (int i = 0; i < 70; ++i) {
    if (i == 8)
      w.Raw(Bytes{2, 0, 0});
    else if (i == 69)
      w.Raw(Bytes{0xff, 0xff, 1});
    else
      w.Raw(Bytes{0, 0, 0});
  }
  w.U32(2);
  w.Raw(Rec(8, 4).E(Ex("5")).w.Data());
  w.Raw(Rec(8, 5).E(Empty()).w.Data());
  EXPECT_EQ(Compile(src), w.Data());
}

// A label may lie on a page added later; labels resolve in Finish, and pages[0] is the first page
// added. "there" is the third command of b.ksb and resolves to 2, "two words" the second and
// resolves to 1.
TEST(PageCompile, LabelsAcrossPagesOfOneBuild) {
  const authoring::PropertyKeys keys;
  authoring::PageCompiler pc(keys);
  pc.Add("Jump page=\"b.ksb\" index=:there\nCall page=\"b.ksb\" index=:\"two words\"\n", "a.ksb",
         "a.kss");
  pc.Add("Calc\nLabel name=\"two words\"\nLabel name=\"there\"\n", "b.ksb", "b.kss");
  auto pages = pc.Finish();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0]->At(0).IntField(1), 2);
  EXPECT_EQ(pages[0]->At(1).IntField(1), 1);
}

struct ErrorCase {
  std::string source;
  int line;
  const char* message;
};

TEST(PageCompile, ErrorsNameFileAndLine) {
  const std::vector<ErrorCase> cases = {
      {"Calc\nFrobnicate\n", 2, "unknown command 'Frobnicate'"},
      {"Calc exp={1}\n", 1, "unknown key 'exp' for Calc"},
      {"Calc expr={1} expr={2}\n", 1, "duplicate key 'expr'"},
      {".ksb version=106\n\nWait block={1}\n", 3, "'block' is stored only from version 107"},
      {"If\n", 1, "If needs cond"},
      {"Elseif cond=\n", 1, "expression {...} or a raw block"},
      {"Calc\nTextIns text=<<END\nno end\n", 2, "no line END ends the text"},
      {"TextIns text=<<END\n<A>x\nEND\n", 1, "text: <A>"},
      {"TextIns text=<< box={1}\n", 1, "<< takes an end word"},
      {"TextIns text=<<END\nEND\nFrob\n", 3, "unknown command 'Frob'"},
      {"TextIns text=\"x\"\n", 1, "hex="},
      {"Calc\n   Calc\n", 2, "two spaces per level"},
      {"\tCalc\n", 1, "not tabs"},
      {"Calc expr=[0100]\n", 1, "raw expression is not a valid stored block"},
      {"Calc expr=[zz]\n", 1, "not a hex digit"},
      {"Label name=\"abc\n", 1, "unterminated string"},
      {"Label name=\"\\q\"\n", 1, "unknown escape"},
      {"Calc expr={a = (1}\n", 1, "expression {a = (1}"},
      {"Calc expr={a = 1\n", 1, "'}' is missing"},
      {"Jump index=:nowhere\n", 1, "has no label \"nowhere\""},
      {"Jump page=\"x.ksb\" index=:l\n", 1, "not part of this build"},
      {"Calc\nBreak\n", 2, "outside a While loop"},
      {"While\n  Calc\nCalc\n", 1, "While without a WhileLoop"},
      {"WhileLoop\n", 1, "WhileLoop without a While"},
      {"Calc || code=0x8f\n", 1, "does not select Calc"},
      {"Calc || frob\n", 1, "unknown option 'frob'"},
      {"Calc || off off\n", 1, "duplicate option"},
      {"Calc\n.ksb version=110\n", 2, ".ksb must be the first line"},
      {".ksb version=102\n", 1, "version must be an integer from 103 to 110"},
      {".ksb return=pointer\n", 1, "return takes"},
      {".table count=61 size=21\nBoxNew p3={1}\n", 2, "has no bit in the page's .table"},
      {".table record=1 hex=\"00\"\n", 1, "must come before the records"},
      {"# big\n.table count=65536 size=65536\n", 2, "the table is too large"},
      {"BoxNew p162={1}\n", 1, "unknown key 'p162'"},
      {"BoxNew parent=screen\n", 1, "parent takes {...}, [...] or none"},
      {"Calc p1={1}\n", 1, "unknown key 'p1'"},
      {"VarNew type=pointer\n", 1, "type takes"},
      {"Wait time={1} garbage\n", 1, "key=value expected"},
      {"calc\n", 1, "is written Calc"},
      {"Jump index=99999999999\n", 1, "index must be an integer"},
      {"Label name=\"\\xzz\"\n", 1, "\\x takes two hex digits"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.source);
    try {
      Compile(c.source);
      ADD_FAILURE() << "compiled";
    } catch (const authoring::SourceError& e) {
      // File() is the source name given to the compiler, not the page name main.ksb.
      EXPECT_EQ(e.File(), "t.kss");
      EXPECT_EQ(e.Line(), c.line) << e.what();
      EXPECT_NE(e.What().find(c.message), std::string::npos) << e.what();
      // rfind with position 0 only finds a match starting at the first character, so this checks
      // that what() begins with "t.kss:<line>: ".
      EXPECT_EQ(std::string(e.what()).rfind("t.kss:" + std::to_string(c.line) + ": ", 0), 0u);
    }
  }
}

// Checks the compiler's output through the runtime loader: the loaded fields match the source, the
// yield option leaves runOn at 0, and saving the loaded page gives back the same bytes.
TEST(PageCompile, CompiledPageLoadsAndReadsTheSameFields) {
  auto page = CompilePageSource(
      "VarNew name=\"i\" type=int init={0} scope=global\nWait time={1000} || yield\n", "p.ksb",
      "p.kss", authoring::PropertyKeys());
  const Bytes bytes = page->Save();
  TPage loaded("p.ksb");
  loaded.Load(bytes, CommandFactory());
  ASSERT_EQ(loaded.Count(), 2);
  EXPECT_EQ(loaded.At(0).StrField(0), "i");
  EXPECT_EQ(loaded.At(1).runOn, 0);
  EXPECT_EQ(loaded.At(1).line, 2);
  EXPECT_EQ(loaded.Save(), bytes);
}

}  // namespace
}  // namespace kova::test

namespace kova::test {
namespace {

TEST(PageCompile, CatalogueNamesAndCodesAreOneProperty) {
  const authoring::PropertyKeys keys;
  // "left" and "p3" both find code 3 and KeyOf gives back the name, so both spellings compile to
  // the same bytes and naming both on one command is a duplicate key.
  EXPECT_EQ(keys.Find("left"), 3);
  EXPECT_EQ(keys.Find("p3"), 3);
  EXPECT_EQ(keys.KeyOf(3), "left");
  // One spelling per code: no leading zeros, no codes past the catalogue, no prefix or case.
  for (const char* bad : {"p03", "p162", "p", "pr_left", "LEFT", "p-1"})
    EXPECT_EQ(keys.Find(bad), std::nullopt) << bad;
  EXPECT_EQ(Compile("BoxNew left={5}\n"), Compile("BoxNew p3={5}\n"));
  EXPECT_THROW(Compile("BoxNew left={5} p3={6}\n"), authoring::SourceError);
}

// Names a caller adds live in its own table: another compiler in the same process does not
// know them, and each decompiler writes the names of its own table.
TEST(PageCompile, AddedPropertyNamesBelongToOneTable) {
  authoring::PropertyKeys custom;
  // Register adds testwidth as code 120 to custom alone; its bytes equal those of the catalogue
  // name duration, so a second spelling of 120 on the same command is refused as a duplicate.
  custom.Register("testwidth", 120);
  const authoring::PropertyKeys plain;
  const Bytes a = CompilePageSource("BoxNew testwidth={5}\n", "main.ksb", "t.kss", custom)->Save();
  EXPECT_EQ(a, Compile("BoxNew duration={5}\n"));
  EXPECT_THROW(CompilePageSource("BoxNew testwidth={5} p120={6}\n", "main.ksb", "t.kss", custom),
               authoring::SourceError);
  try {
    CompilePageSource("BoxNew testwidth={5}\n", "main.ksb", "t.kss", plain);
    ADD_FAILURE() << "a name of another table compiled";
  } catch (const authoring::SourceError& e) {
    EXPECT_NE(e.What().find("unknown key 'testwidth'"), std::string::npos) << e.what();
  }
  TPage page("main.ksb");
  page.Load(a, CommandFactory());
  EXPECT_NE(authoring::DecompilePage(page, custom).find("BoxNew testwidth={5}"), std::string::npos);
  EXPECT_NE(authoring::DecompilePage(page, plain).find("BoxNew duration={5}"), std::string::npos);
  EXPECT_NE(authoring::DumpPageJson(page, custom).find("\"testwidth\""), std::string::npos);
}

}  // namespace
}  // namespace kova::test
