// Tables in small titles played headless: game tables saved and loaded through save.dat, status
// tables kept across runs, Reset, TSV files of the title, damaged table blocks, and what
// `kova save tables` shows of them.
#include <gtest/gtest.h>

#include "app/play_title.h"
#include "common/cp932.h"
#include "script/save_file.h"
#include "testutil/run_kova.h"

namespace kova {
namespace {

namespace fs = std::filesystem;

// Every title in this file uses the same project, a 64 by 48 screen starting at main.ksb.
const char* kProject = "title = \"T\"\nscreen = 64 48\nstart = \"main.ksb\"\n";

// The title's `log` variable after a run.
std::string LogOf(const std::string& vars) {
  const std::string key = "\"log\": \"";
  const size_t at = vars.find(key);
  // When there is no log, the whole dump is returned so that a failing comparison shows it.
  if (at == std::string::npos) return "(no log) " + vars;
  const size_t from = at + key.size();
  // The value ends at the next double quote.
  return vars.substr(from, vars.find('"', from) - from);
}

// Only src is rewritten. The out folder of the dir stays, so a second Play in the same dir sees
// what the first one saved; StatusTablesLastAcrossRuns relies on this.
std::string Play(const test::TempDir& dir, const std::string& main, int64_t frames = 20) {
  dir.Write("src/kova.kps", kProject);
  dir.Write("src/main.kss", main);
  const test::TitleResult r = test::PlaySourceTitle(dir, frames);
  EXPECT_EQ(r.code, 0);
  return LogOf(r.vars);
}

// Saves a game table and a status table, changes them, loads: the game tables come back as
// saved, active table and current record included; the status table keeps its change.
const char* kSaveChangeLoad =
    "VarNew name=\"log\" type=str init={\"\"} scope=global\n"
    "VarNew name=\"loads\" type=int init={0} scope=status\n"
    "Calc expr={DBCreateTable(\"routes\", 1)}\n"
    "Calc expr={DBAddField(\"id\", 1)}\n"
    "Calc expr={DBAddField(\"memo\", 4, 8)}\n"
    "Calc expr={DBCreateTable(\"cast\", 0)}\n"
    "Calc expr={DBAddField(\"name\", 4, 10)}\n"
    "Calc expr={DBAddField(\"hp\", 1)}\n"
    "Calc expr={DBInsert(\"Taro\", 10)}\n"
    "Calc expr={DBInsert(\"日本\", 20)}\n"
    "Calc expr={DBSetRecNo(0)}\n"
    "GameSave slot={1} page=\"\" position=0 caption={\"one\"}\n"
    "Wait time={50}\n"
    "Jump index=:done cond={loads >= 1}\n"
    "Calc expr={loads = loads + 1}\n"
    "Calc expr={DBSetInt(\"hp\", 99)}\n"
    "Calc expr={DBInsert(\"Saburo\", 30)}\n"
    "Calc expr={DBCreateTable(\"extra\", 0)}\n"
    "Calc expr={DBSetActive(\"routes\")}\n"
    "Calc expr={DBInsert(7, \"a\\b\")}\n"
    "GameLoad slot={1}\n"
    "Label name=\"done\"\n"
    "Calc expr={log = DBGetActive() ++ \" \" ++ DBRecordCount() ++ \" \" ++ DBGetRecNo() ++ "
    "\" \" ++ DBGetInt(\"hp\") ++ \" \" ++ DBRecordCount(\"extra\") ++ \" \" ++ "
    "DBRecordCount(\"routes\")}\n"
    "Wait\n";

TEST(TableTitles, GameTablesComeBackWithALoadAndStatusTablesStay) {
  test::TempDir dir;
  // Worked: after the load the active table is cast again with 2 records and record 0. Its hp is
  // back to 10 instead of 99, "extra" no longer exists (-1), and the status table routes keeps the
  // record added after the save (1). The status variable `loads` stays at 1, so the jump to done
  // ends the loop.
  EXPECT_EQ(Play(dir, kSaveChangeLoad, 30), "cast 2 0 10 -1 1");

  // What save.dat holds, as `kova save tables` shows it.
  const std::string file = (dir / "out" / "save.dat").string();
  const auto slot = test::RunKova({"save", "tables", file, "--slot", "1"});
  ASSERT_EQ(slot.code, 0) << slot.err;
  // A str field shows its declared length plus one: 10 becomes 11. An int field shows 4.
  EXPECT_EQ(slot.out,
            "active\tcast\n"
            "table\tcast\nstatus\t0\nfield\tname\tstr\t11\nfield\thp\tint\t4\n"
            "records\t2\tcurrent\t0\n"
            "Taro\t10\n日本\t20\n\n");
  const auto status = test::RunKova({"save", "tables", file, "--status"});
  ASSERT_EQ(status.code, 0) << status.err;
  EXPECT_EQ(status.out,
            "table\troutes\nstatus\t1\nfield\tid\tint\t4\nfield\tmemo\tstr\t9\n"
            "records\t1\tcurrent\t0\n7\ta\\\\b\n\n");
  EXPECT_EQ(test::RunKova({"save", "tables", file}).out, status.out) << "the status is the default";
  // The dump fails with code 1 for an empty slot, and with code 2 when a slot and --status are
  // both given.
  EXPECT_EQ(test::RunKova({"save", "tables", file, "--slot", "2"}).code, 1);
  EXPECT_EQ(test::RunKova({"save", "tables", file, "--slot", "1", "--status"}).code, 2);
}

TEST(TableTitles, StatusTablesLastAcrossRuns) {
  test::TempDir dir;
  const char* main =
      "VarNew name=\"log\" type=str init={\"\"} scope=global\n"
      "Jump index=:have cond={DBRecordCount(\"routes\") >= 0}\n"
      "Calc expr={DBCreateTable(\"routes\", 1)}\n"
      "Calc expr={DBAddField(\"id\", 1)}\n"
      "Label name=\"have\"\n"
      "Calc expr={DBSetActive(\"routes\")}\n"
      "Calc expr={DBInsert(DBRecordCount() + 1)}\n"
      "Calc expr={log = DBRecordCount(\"routes\") ++ \"/\" ++ DBGetInt(\"id\")}\n"
      "Wait\n";
  // The first run finds no table (-1), creates routes and inserts id 1. The second run finds it
  // already holding 1 record and inserts id 2.
  EXPECT_EQ(Play(dir, main, 3), "1/1");
  EXPECT_EQ(Play(dir, main, 3), "2/2");
}

TEST(TableTitles, ResetFreesTheGameTablesOnly) {
  test::TempDir dir;
  // After Reset the script runs from index 0 again. "keep" survives, so the jump skips the
  // creation; "game" is gone (-1) and no table is active.
  EXPECT_EQ(Play(dir,
                 "VarNew name=\"log\" type=str init={\"\"} scope=global\n"
                 "Jump index=:after cond={DBRecordCount(\"keep\") >= 0}\n"
                 "Calc expr={DBCreateTable(\"keep\", 1)}\n"
                 "Calc expr={DBCreateTable(\"game\", 0)}\n"
                 "Reset page=\"main.ksb\" index=0 all=false\n"
                 "Label name=\"after\"\n"
                 "Calc expr={log = DBRecordCount(\"keep\") ++ \" \" ++ DBRecordCount(\"game\") ++ "
                 "\" [\" ++ DBGetActive() ++ \"]\"}\n"
                 "Wait\n",
                 5),
            "0 -1 []");
}

TEST(TableTitles, TsvFilesOfTheTitle) {
  test::TempDir dir;
  // The TSV is stored in CP932 with CRLF line ends, and its header gives hp the type int.
  dir.Write("src/cast.tsv", *cp932::FromUtf8("name\thp int\n太郎\t12\r\n次郎\t34\r\n"));
  EXPECT_EQ(Play(dir,
                 "VarNew name=\"log\" type=str init={\"\"} scope=global\n"
                 "Calc expr={DBCreateTable(\"cast\", 0)}\n"
                 "Calc expr={log = DBLoadTsvFile(\"cast.tsv\")}\n"
                 "Calc expr={DBFindLast()}\n"
                 "Calc expr={log = log ++ DBRecordCount() ++ DBGetStr(\"name\") ++ "
                 "DBGetInt(\"hp\")}\n"
                 "Calc expr={log = log ++ DBLoadTsvFile(\"none.tsv\")}\n"
                 "Wait\n",
                 3),
            "TRUE2次郎34FALSE");
}

// The state a game save would hold now, part by part.
Bytes GameState(Player& p) {
  ByteWriter w;
  // This uses the current save version, so the bytes match what a save slot would store.
  p.GameSaveParts().Write(w, kGameSaveVersion);
  return w.Take();
}

// A game whose one table `t` (n int, s str 2, the record 5 "ab") ends every save in a 59-byte
// block; each change of that block is refused and the running game stays as it was.
TEST(TableTitles, DamagedTableBlocksNeverReplaceTheRunningGame) {
  test::TempDir dir;
  dir.Write("src/kova.kps", kProject);
  dir.Write("src/main.kss",
            "VarNew name=\"n\" type=int init={1} scope=global\n"
            "Calc expr={DBCreateTable(\"t\", 0)}\n"
            "Calc expr={DBAddField(\"n\", 1)}\n"
            "Calc expr={DBAddField(\"s\", 4, 2)}\n"
            "Calc expr={DBInsert(5, \"ab\")}\n"
            "Wait\n");
  // The player is kept after the run, so its state can be written and reloaded below.
  Player p(test::BuildSourceTitle(dir, 3));
  ASSERT_EQ(p.Run(), 0);
  const Bytes good = GameState(p);
  ASSERT_GT(good.size(), 59u);
  const size_t block = good.size() - 59;
  ASSERT_EQ(good[block], 100) << "the block starts with its version";
  ASSERT_EQ(good.back(), 't') << "and ends with the active table's name";

  // Copies the good state and overwrites bytes at an offset inside the table block, the last 59
  // bytes.
  auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    Bytes b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<ptrdiff_t>(block + at));
    return b;
  };
  const struct {
    const char* what;
    Bytes parts;
  } cases[] = {
      {"truncated", Bytes(good.begin(), good.end() - 1)},
      {"negative field size", with(19, {0xFC, 0xFF, 0xFF, 0xFF})},
      {"size that is not the type's", with(19, {5, 0, 0, 0})},
      {"a string without its 0 byte", with(49, {'c'})},
      {"2^31 records", with(39, {0, 0, 0, 0x80})},
  };
  // The header carries the current version, so only the damaged block can make Load fail.
  SaveHeader h;
  h.version = kGameSaveVersion;
  for (const auto& c : cases) {
    ByteReader r(c.parts, "parts");
    EXPECT_THROW(p.GameSaveParts().Load(r, h), Error) << c.what;
    // Load must check the whole block before changing anything: after each refusal the state is
    // still byte for byte the good one.
    EXPECT_EQ(GameState(p), good) << c.what;
  }
  // The unchanged parts load.
  ByteReader r(good, "parts");
  // The undamaged bytes load without an error and give back the same state.
  p.GameSaveParts().Load(r, h);
  EXPECT_EQ(GameState(p), good);
}

}  // namespace
}  // namespace kova
