// The table functions as a user tries them with `kova eval`: sequences of calls with the value
// each prints, TSV files below --base, and table blocks written and read with --save-tables and
// --load-tables.
#include <gtest/gtest.h>

#include "common/cp932.h"
#include "testutil/hex.h"
#include "testutil/run_kova.h"
#include "testutil/temp_dir.h"

namespace kova {
namespace {

using test::RunKova;

// One call and what `kova eval` prints for it.
struct Step {
  std::string expr;
  // The exact line eval prints for this expression, without its newline.
  std::string out;
};

// Evaluates the steps in one run (after `options`) and compares line by line.
void ExpectSteps(const std::string& what, const std::vector<Step>& steps,
                 std::vector<std::string> options = {}) {
  // Options go before "--" and every expression after it, so all the steps run in one process and
  // share table state.
  std::vector<std::string> args = {"eval"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("--");
  std::string want;
  for (const Step& s : steps) {
    args.push_back(s.expr);
    want += s.out + "\n";
  }
  const auto r = RunKova(args);
  ASSERT_EQ(r.code, 0) << what << "\n" << r.err;
  // Line by line, so a failure names the call.
  std::vector<std::string> got;
  // Splits the output on newlines. A trailing newline adds no empty entry, and a last line without
  // one is still kept, because an npos result moves from to the end. For "a\nb\n" this yields a
  // and b.
  for (size_t from = 0; from < r.out.size();) {
    const size_t nl = r.out.find('\n', from);
    got.push_back(r.out.substr(from, nl - from));
    from = nl == std::string::npos ? r.out.size() : nl + 1;
  }
  // The counts are compared first so that the indexed loop below cannot read past the end of got.
  ASSERT_EQ(got.size(), steps.size()) << what << "\n" << r.out;
  for (size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(got[i], steps[i].out) << what << ": " << steps[i].expr;
}

// The compiler evaluates the calls of one expression from the last to the first, so every step
// below makes at most one change and reads nothing else.

// Sorts by `sort` and reads the name of each of the three records.
std::vector<Step> SortsAs(const std::string& sort, const std::vector<std::string>& names) {
  // The sort call must print TRUE. Each record is then selected by number, and its name is read in
  // a step of its own.
  std::vector<Step> steps = {{sort, "TRUE"}};
  for (size_t i = 0; i < names.size(); ++i) {
    steps.push_back({"DBSetRecNo(" + std::to_string(i) + ")", "TRUE"});
    steps.push_back({"DBGetStr(\"name\")", names[i]});
  }
  return steps;
}

// Concatenates step lists, so a case can be built from a setup list followed by several SortsAs
// blocks.
std::vector<Step> Join(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> out;
  for (const auto& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// In the movement case, a record number below range selects no record (-1): reads give 0 and
// writes fail. A number at or past the count is refused and keeps the old position. In the locate
// case, the second flag finds a record whose text lies inside the given value, so the longer value
// picks record 0 rather than record 2. The first flag ignores case. The direct calls return their
// default on any miss.
TEST(TablesCli, Sequences) {
  // Table and field names match without regard to case, and reads convert. A float 3.5 reads as
  // int 4, while 2.5 stored in an int field reads 2, and so does 2.5 read as int. "12abc" reads as
  // int 0. A string field of length 10 keeps 10 characters. A string field with no length keeps
  // nothing, and one of length 3 cuts a two-byte character in half, so the read value is 3 bytes
  // long. Lengths above 65535 are refused.
  const std::vector<std::pair<std::string, std::vector<Step>>> cases = {
      {"creation and conversions",
       {{"DBCreateTable(\"t\", 0)", "TRUE"},
        {"DBCreateTable(\"T\", 1)", "FALSE"},
        {"DBGetActive()", "t"},
        {"DBAddField(\"f\", 2)", "TRUE"},
        {"DBAddField(\"n\", 1)", "TRUE"},
        {"DBAddField(\"s\", 4, 10)", "TRUE"},
        {"DBAddField(\"x\", 9)", "FALSE"},
        {"DBGetInt(\"f\")", "0"},
        {"DBInsert(3.5, 2.5, \"12abc\")", "TRUE"},
        {"DBGetInt(\"f\") ++ \" \" ++ DBGetInt(\"n\") ++ \" \" ++ DBGetFloat(\"n\")", "4 2 2"},
        {"DBGetInt(\"s\")", "0"},
        {"DBSetFloat(\"f\", 2.5)", "TRUE"},
        {"DBGetInt(\"f\") ++ \" \" ++ DBGetStr(\"F\")", "2 2.5"},
        {"DBSetStr(\"s\", \"abcdefghijkl\")", "TRUE"},
        {"DBGetStr(\"s\")", "abcdefghij"},
        {"DBSetBool(\"s\", 1)", "TRUE"},
        {"DBGetBool(\"s\") ++ DBGetStr(\"s\")", "TRUETRUE"},
        {"DBSetStr(\"n\", \"TRUE\")", "TRUE"},
        {"DBGetBool(\"n\")", "FALSE"},
        {"DBSetInt(\"nope\", 1)", "FALSE"},
        {"DBGetStr(\"nope\")", ""},
        {"DBRecordCount() ++ \" \" ++ DBRecordCount(\"none\")", "1 -1"}}},
      {"movement",
       {{"DBSetRecNo(0)", "FALSE"},
        {"DBCreateTable(\"m\", 0)", "TRUE"},
        {"DBAddField(\"n\", 1)", "TRUE"},
        {"DBInsert(10)", "TRUE"},
        {"DBInsert(11)", "TRUE"},
        {"DBInsert(12)", "TRUE"},
        {"DBSetRecNo(0 - 5)", "TRUE"},
        {"DBGetRecNo() ++ \" \" ++ DBGetInt(\"n\")", "-1 0"},
        {"DBSetInt(\"n\", 1)", "FALSE"},
        {"DBFindNext()", "FALSE"},
        {"DBFindPrior()", "FALSE"},
        {"DBSetRecNo(1)", "TRUE"},
        {"DBSetRecNo(DBRecordCount())", "FALSE"},
        {"DBGetRecNo(99)", "1"},
        {"DBFindFirst()", "TRUE"},
        {"DBGetInt(\"n\")", "10"},
        {"DBFindPrior()", "FALSE"},
        {"DBFindNext()", "TRUE"},
        {"DBGetInt(\"n\")", "11"},
        {"DBFindLast()", "TRUE"},
        {"DBGetInt(\"n\")", "12"},
        {"DBFindNext()", "FALSE"},
        {"DBFindPrior()", "TRUE"},
        {"DBGetInt(\"n\")", "11"}}},
      {"the field's text inside the given value",
       {{"DBCreateTable(\"p\", 0)", "TRUE"},
        {"DBAddField(\"name\", 4, 20)", "TRUE"},
        {"DBAddField(\"age\", 1)", "TRUE"},
        {"DBInsert(\"Taro\", 20)", "TRUE"},
        {"DBInsert(\"Jiro\", 17)", "TRUE"},
        {"DBInsert(\"Taro Yamada Jr\", 30)", "TRUE"},
        {"DBLocate(\"name\", \"Jiro Yamada\", 0, 1)", "TRUE"},
        {"DBGetStr(\"name\") ++ DBGetRecNo()", "Jiro1"},
        {"DBLocate(\"name\", \"Taro Yamada\", 0, 1)", "TRUE"},
        {"DBGetRecNo()", "0"},
        {"DBLocate(\"name\", \"Saburo\", 0, 1)", "FALSE"},
        {"DBGetRecNo()", "0"},
        {"DBLocate(\"name\", \"taro yamada jr\", 1)", "TRUE"},
        {"DBGetRecNo()", "2"},
        {"DBLocate(\"nick\", \"Jiro\")", "FALSE"},
        {"DBLocate(\"age\", 17)", "TRUE"},
        {"DBGetStr(\"name\")", "Jiro"},
        {"DBDirectGetInt(\"P\", \"name\", \"Jiro\", 0, 0, \"age\", 0 - 1)", "17"},
        {"DBDirectGetInt(\"p\", \"name\", \"jiro\", 0, 0, \"age\", 0 - 1)", "-1"},
        {"DBDirectGetStr(\"p\", \"name\", \"Jiro Yamada\", 0, 1, \"age\", \"none\")", "17"},
        {"DBDirectGetStr(\"p\", \"name\", \"Jiro\", 0, 0, \"mp\", \"none\")", "none"},
        {"DBDirectGetFloat(\"q\", \"name\", \"Jiro\", 0, 0, \"age\", 1.5)", "1.5"},
        {"DBDirectSetInt(\"p\", \"name\", \"Taro\", 0, 0, \"age\", 21)", "TRUE"},
        {"DBDirectGetBool(\"p\", \"age\", 21, 0, 0, \"age\", 0)", "TRUE"},
        {"DBDirectSetStr(\"p\", \"name\", \"Nobody\", 0, 0, \"age\", \"1\")", "FALSE"}}},
      {"sorting on each key type both ways",
       Join({{{"DBCreateTable(\"s\", 0)", "TRUE"},
              {"DBAddField(\"name\", 4, 4)", "TRUE"},
              {"DBAddField(\"n\", 1)", "TRUE"},
              {"DBAddField(\"f\", 2)", "TRUE"},
              {"DBAddField(\"b\", 3)", "TRUE"},
              {"DBInsert(\"b\", 2, 0.5, 1)", "TRUE"},
              {"DBInsert(\"c\", 3, 0.25, 0)", "TRUE"},
              {"DBInsert(\"a\", 1, 2.5, 1)", "TRUE"}},
             SortsAs("DBSort(\"n\", 0)", {"a", "b", "c"}),
             SortsAs("DBSort(\"n\", 1)", {"c", "b", "a"}),
             SortsAs("DBSort(\"f\", 0)", {"c", "b", "a"}),
             SortsAs("DBSort(\"f\", 1)", {"a", "b", "c"}),
             // Flags: false first; equal records keep their order.
             SortsAs("DBSort(\"b\", 0)", {"c", "a", "b"}),
             SortsAs("DBSort(\"b\", 1)", {"a", "b", "c"}),
             SortsAs("DBSort(\"name\", 1)", {"c", "b", "a"}),
             SortsAs("DBSort(\"name\", 0)", {"a", "b", "c"}),
             SortsAs("DBSort(\"nope\", 1)", {"a", "b", "c"})})},
      {"string fields without a length and cut inside a character",
       {{"DBCreateTable(\"s\", 0)", "TRUE"},
        {"DBAddField(\"none\", 4)", "TRUE"},
        {"DBAddField(\"three\", 4, 3)", "TRUE"},
        {"DBInsert(\"abc\", \"日本\")", "TRUE"},
        {"DBGetStr(\"none\")", ""},
        {"DBGetStr(\"three\")", "日\\x96"},
        {"Length(DBGetStr(\"three\"))", "3"},
        {"DBAddField(\"neg\", 4, 0 - 3)", "TRUE"},
        {"DBSetStr(\"neg\", \"x\")", "TRUE"},
        {"DBGetStr(\"neg\")", ""},
        {"DBAddField(\"huge\", 4, 65536)", "FALSE"},
        {"DBAddField(\"max\", 4, 65535)", "TRUE"}}},
      {"delete keeps the current index",
       {{"DBCreateTable(\"d\", 0)", "TRUE"},
        {"DBAddField(\"n\", 1)", "TRUE"},
        {"DBInsert(0)", "TRUE"},
        {"DBInsert(1)", "TRUE"},
        {"DBInsert(2)", "TRUE"},
        {"DBInsert(3)", "TRUE"},
        {"DBInsert(4)", "TRUE"},
        {"DBSetRecNo(2)", "TRUE"},
        {"DBDelete()", "TRUE"},
        {"DBGetRecNo() ++ \" \" ++ DBGetInt(\"n\") ++ \" \" ++ DBRecordCount()", "2 3 4"},
        {"DBFindLast()", "TRUE"},
        {"DBDelete()", "TRUE"},
        {"DBGetRecNo()", "2"},
        {"DBSetRecNo(0 - 1)", "TRUE"},
        {"DBDelete()", "FALSE"},
        {"DBClearRecord()", "TRUE"},
        {"DBRecordCount() ++ \" \" ++ DBGetRecNo()", "0 -1"},
        {"DBInsert(7)", "TRUE"},
        {"DBDelete()", "TRUE"},
        {"DBGetRecNo()", "-1"},
        {"DBClearRecord(\"none\")", "FALSE"}}},
      {"copy and insert between tables",
       {{"DBCreateTable(\"a\", 0)", "TRUE"},
        {"DBAddField(\"n\", 1)", "TRUE"},
        {"DBInsert(1)", "TRUE"},
        {"DBInsert(2)", "TRUE"},
        {"DBInsert(3)", "TRUE"},
        {"DBCreateTable(\"b\", 0)", "TRUE"},
        {"DBSetActive(\"A\")", "TRUE"},
        {"DBCopyTable(\"a\")", "FALSE"},
        {"DBCopyTable(\"none\")", "FALSE"},
        {"DBCopyTable(\"b\", \"n\", 2)", "TRUE"},
        {"DBRecordCount(\"b\")", "1"},
        {"DBCopyTable(\"b\")", "TRUE"},
        {"DBRecordCount(\"b\")", "3"},
        {"DBInsertTable(\"b\", \"n\", 2)", "TRUE"},
        {"DBRecordCount() ++ \" \" ++ DBGetRecNo() ++ \" \" ++ DBGetInt(\"n\")", "4 3 2"},
        {"DBInsertTable(\"a\")", "TRUE"},
        {"DBRecordCount()", "8"},
        {"DBInsertTable(\"zz\")", "FALSE"},
        {"DBSetRecNo(1)", "TRUE"},
        {"DBCopy(\"a\")", "TRUE"},
        {"DBRecordCount() ++ \" \" ++ DBGetRecNo() ++ \" \" ++ DBGetInt(\"n\")", "9 8 2"},
        {"DBCopy(\"b\")", "TRUE"},
        {"DBRecordCount(\"b\")", "4"},
        {"DBCopy(\"zz\")", "FALSE"},
        {"DBCreateTable(\"c\", 0)", "TRUE"},
        {"DBAddField(\"m\", 1)", "TRUE"},
        {"DBSetActive(\"a\")", "TRUE"},
        {"DBCopy(\"c\")", "FALSE"},
        {"DBInsertTable(\"c\")", "FALSE"}}},
      {"deleting tables re-activates by name",
       {{"DBDeleteTable()", "FALSE"},
        {"DBCreateTable(\"x\", 0)", "TRUE"},
        {"DBCreateTable(\"y\", 1)", "TRUE"},
        {"DBCreateTable(\"z\", 0)", "TRUE"},
        {"DBSetActive(\"y\")", "TRUE"},
        {"DBDeleteTable(\"X\")", "TRUE"},
        {"DBGetActive()", "y"},
        {"DBDeleteTable(\"x\")", "FALSE"},
        {"DBDeleteTable()", "TRUE"},
        {"DBGetActive() ++ DBGetRecNo()", "-1"},
        {"DBRecordCount(\"z\") ++ \" \" ++ DBRecordCount(\"y\")", "0 -1"},
        {"DBDeleteTable()", "FALSE"},
        {"DBSetActive(\"z\")", "TRUE"},
        {"DBClearTable()", "FALSE"},
        {"DBGetActive() ++ DBRecordCount(\"z\")", "-1"},
        {"DBCreateTable(\"\", 0)", "FALSE"}}},
      {"nothing without an active table",
       {{"DBAddField(\"n\", 1)", "FALSE"},
        {"DBInsert(1)", "FALSE"},
        {"DBFindFirst() ++ DBFindLast() ++ DBFindNext() ++ DBFindPrior()",
         "FALSEFALSEFALSEFALSE"},
        {"DBLocate(\"n\", 1)", "FALSE"},
        {"DBSort(\"n\", 0)", "FALSE"},
        {"DBLoadTsvFile(\"x.tsv\")", "FALSE"},
        {"DBGetInt(\"n\") ++ DBGetFloat(\"n\") ++ DBGetBool(\"n\") ++ DBGetStr(\"n\")",
         "00FALSE"},
        {"DBRecordCount() ++ DBGetRecNo() ++ DBGetActive()", "-1-1"},
        {"DBCopyTable(\"x\") ++ DBInsertTable(\"x\") ++ DBCopy(\"x\")", "FALSEFALSEFALSE"},
        {"DBClearRecord()", "FALSE"}}},
  };
  // Each case runs in its own eval process, so no table carries over between cases. Sorting is
  // stable, with false before true; 0 sorts ascending and 1 descending, and an unknown field keeps
  // the order. Deleting a record keeps the index on the following record, or steps back to the new
  // last one. CopyTable replaces the named table's records with the active table's. InsertTable
  // appends the named table's records to the active table, and Copy appends the current record to
  // the named table.
  for (const auto& [what, steps] : cases)
    ExpectSteps(what, steps);
}

// A header cell holds a name, a type and, for str, a length. The table created empty gets its
// fields from the header, which is why memo and hp can be read by name after loading.
TEST(TablesCli, TsvFilesBelowTheBase) {
  test::TempDir d;
  // Lines broken by CR LF, LF and CR, with empty lines, escapes and a trailing tab in the
  // header; 表 is 95 5C, a trail byte that looks like a backslash.
  d.Write("base/data/chars.tsv",
          *cp932::FromUtf8("name\thp int\trate float\tawake bool\tmemo str 200\t\r\n"
                           "Taro\t120\t1.5\tTRUE\tline one\\nline two\r\n"
                           "\r\n"
                           "Jiro\t95\t0.5\tFALSE\ta\\\\b \\\"q\\\" \\t\n"
                           "\n"
                           "表\\n\t1\t2\t3\t表\\\\x\r"
                           "Saburo\t7"));
  // An empty file is refused, and the table's four records stay in place.
  d.Write("base/data/empty.tsv", "");
  // This header's middle column has no name. Loading it fails only after the table has been
  // emptied, so the count then reads 0 and the table still takes new fields and records.
  d.Write("base/data/badhead.tsv", "a\t\tb\n1\t2\n");
  // Empty lines are skipped, so four records load; the last comes from an unterminated line whose
  // missing cells read as empty. Backslash-n becomes CR LF, making the first memo 8 + 2 + 8 = 18
  // long, with line two starting at position 11. A doubled backslash and backslash-quote each
  // become one character, while backslash-t stays as written. The 表 name with its line break is 2
  // + 2 = 4 bytes.
  const std::vector<Step> steps = {
      {"DBCreateTable(\"c\", 0)", "TRUE"},
      {"DBLoadTsvFile(\"data\\chars.tsv\")", "TRUE"},
      {"DBRecordCount()", "4"},
      // "line one", CR LF, "line two".
      {"DBFindFirst()", "TRUE"},
      {"Length(DBGetStr(\"memo\")) ++ \" \" ++ Pos(\"line two\", DBGetStr(\"memo\"))", "18 11"},
      {"DBGetFloat(\"rate\") + DBGetInt(\"hp\")", "121.5"},
      {"DBFindNext()", "TRUE"},
      {"DBGetStr(\"memo\")", "a\\b \"q\" \\t"},
      {"DBGetBool(\"awake\")", "FALSE"},
      // 表 and CR LF; the memo keeps one backslash.
      {"DBFindNext()", "TRUE"},
      {"Length(DBGetStr(\"name\")) ++ Copy(DBGetStr(\"name\"), 1, 2)", "4表"},
      {"DBGetStr(\"memo\")", "表\\x"},
      {"DBFindNext()", "TRUE"},
      {"DBGetStr(\"name\") ++ DBGetInt(\"hp\") ++ DBGetStr(\"memo\")", "Saburo7"},
      // An empty or missing file is refused before the table changes.
      {"DBLoadTsvFile(\"DATA\\EMPTY.TSV\")", "FALSE"},
      {"DBRecordCount()", "4"},
      {"DBLoadTsvFile(\"data\\missing.tsv\")", "FALSE"},
      {"DBLoadTsvFile(\"data\\badhead.tsv\")", "FALSE"},
      {"DBRecordCount()", "0"},
      {"DBAddField(\"x\", 1)", "TRUE"},
      {"DBInsert(1)", "TRUE"},
      {"DBGetInt(\"a\")", "0"},
  };
  // Relative names use backslashes, resolve below --base and match without regard to case, as
  // DATA\EMPTY.TSV shows.
  ExpectSteps("TSV", steps, {"--base", (d / "base").string()});
  // Without a base there are no files to read.
  ExpectSteps("no base",
              {{"DBCreateTable(\"c\", 0)", "TRUE"}, {"DBLoadTsvFile(\"data\\chars.tsv\")", "FALSE"}});
}

// Each option names a block kind, game or status, then a colon and a file. The later runs show
// that saving happens after the expressions and loading before them.
TEST(TablesCli, SaveAndLoadTableBlocks) {
  test::TempDir d;
  const std::string game = (d / "game.bin").string(), status = (d / "status.bin").string();
  // Prepends the eval verb, so each call lists only options and expressions.
  auto run = [](std::vector<std::string> args) {
    args.insert(args.begin(), "eval");
    return RunKova(args);
  };
  ASSERT_EQ(run({"--save-tables", "game:" + game, "--save-tables", "status:" + status, "1"}).code,
            0);
  // With no tables, the game block is 12 bytes and the status block 8. The exact bytes are pinned
  // so that any change to the format fails here.
  EXPECT_EQ(test::HexOf(test::ReadFileBytes(game)), "64 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(test::HexOf(test::ReadFileBytes(status)), "64 00 00 00 00 00 00 00");

  ASSERT_EQ(run({"--save-tables", "game:" + game, "DBCreateTable(\"t\", 0)",
                 "DBAddField(\"n\", 1)", "DBInsert(5)"})
                .code,
            0);
  // One table t with int field n, holding a single record 5, pinned byte for byte.
  EXPECT_EQ(test::HexOf(test::ReadFileBytes(game)),
            "64 00 00 00 01 00 00 00 00 01 00 00 00 74 00 01 00 00 00 04 00 00 00 01 00 00 00 "
            "6e 01 01 00 00 00 05 00 00 00 00 00 00 00 01 00 00 00 74");

  // Game and status blocks: the status load leaves the game tables and activates the last
  // status table; the game block's active table comes back by name.
  ASSERT_EQ(run({"--save-tables", "game:" + game, "--save-tables", "status:" + status, "--",
                 "DBCreateTable(\"g1\", 0)", "DBAddField(\"s\", 4, 8)", "DBInsert(\"日本\")",
                 "DBCreateTable(\"st\", 1)", "DBAddField(\"n\", 1)", "DBInsert(7)",
                 "DBCreateTable(\"g2\", 0)", "DBSetActive(\"g1\")"})
                .code,
            0);
  // The game block alone brings back g1 as active, with its CP932 text read back as 日本, and g2
  // with no records. It has no st.
  ExpectSteps("game block",
              {{"DBGetActive() ++ DBGetStr(\"s\") ++ DBRecordCount(\"g2\")", "g1日本0"},
               {"DBRecordCount(\"st\")", "-1"}},
              {"--load-tables", "game:" + game});
  // The status block alone holds only st, which becomes active with its one record.
  ExpectSteps("status block",
              {{"DBGetActive() ++ DBGetInt(\"n\")", "st7"}, {"DBRecordCount(\"g1\")", "-1"}},
              {"--load-tables", "status:" + status});
  // Loading status and then game gives both sets one record each, with g1 active, hence g1, 1 and
  // 1.
  ExpectSteps("both", {{"DBGetActive() ++ DBRecordCount(\"st\") ++ DBRecordCount(\"g1\")", "g111"}},
              {"--load-tables", "status:" + status, "--load-tables", "game:" + game});

  // A damaged block is an error: nothing is evaluated.
  Bytes bad = test::ReadFileBytes(status);
  // Dropping the last byte leaves the block short.
  bad.pop_back();
  const std::string damaged = d.Write("bad.bin", bad).string();
  const auto r = run({"--load-tables", "status:" + damaged, "1 + 1"});
  EXPECT_EQ(r.code, 1);
  // Nothing is printed because the load fails before any expression runs, and the error names the
  // file.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("bad.bin"), std::string::npos) << r.err;
  // A game block read as a status block has bytes left over.
  EXPECT_EQ(run({"--load-tables", "status:" + game, "1"}).code, 1);
  // A missing file exits with 1. An unknown block kind, or a value without a colon, is a usage
  // error that exits with 2.
  EXPECT_EQ(run({"--load-tables", "game:" + (d / "none.bin").string(), "1"}).code, 1);
  EXPECT_EQ(run({"--load-tables", "tables:" + game, "1"}).code, 2);
  EXPECT_EQ(run({"--save-tables", "game", "1"}).code, 2);
}

}  // namespace
}  // namespace kova
