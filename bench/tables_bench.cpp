// Tables as scripts use them: inserting 100,000 records through DBInsert, a partial string
// search and a two-key sort over 100,000 records, saving and loading a 10 MiB table, and
// loading a 10,000-line TSV file through DBLoadTsvFile.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "expr/params.h"
#include "expr/parser.h"
#include "expr/sysfunc.h"
#include "expr/table_funcs.h"
#include "expr/tables.h"

namespace {

// Used by FillPeople, the insert loop, the locate check and every items-processed figure, so
// changing it rescales all table benchmarks together.
constexpr int kRecords = 100000;

// A store, the functions and the tables, with a TSV file the loader serves.
struct Env {
  // Holds the script variables that compiled expressions read, such as "i", "keys" and "down".
  kova::TParamCollection store;
  kova::TSysFuncMan funcs;
  kova::TDBManager tables;
  // The loader serves this for any file name, so it must be filled before DBLoadTsvFile runs.
  kova::Bytes tsv;

  Env() {
    // The callback ignores the requested name and returns a copy of tsv; it captures this, so it
    // reads the tsv of this Env object.
    kova::RegisterTableFunctions(funcs, tables, [this](const std::string&) {
      return std::optional<kova::Bytes>(tsv);
    });
  }
  // Compiles the text on every call, so it serves only setup; timed loops compile once and call
  // Evaluate.
  void Run(const std::string& text) {
    kova::TKovaParser p = kova::CompileExpression(text);
    p.Evaluate(store, funcs);
  }
};

// "people": a name (20), an age and a rate; record i is named "Name" and six digits of
// i * 7919 % N (no name inside another), age i % 90.
void FillPeople(Env& e) {
  e.Run("DBCreateTable(\"people\", 0)");
  e.Run("DBAddField(\"name\", 4, 20)");
  e.Run("DBAddField(\"age\", 1)");
  e.Run("DBAddField(\"rate\", 2)");
  // Records are then written straight into the active table rather than through DBInsert, and all
  // of it happens before any timing starts.
  kova::TDBTable& t = *e.tables.ActiveTable();
  for (int i = 0; i < kRecords; ++i) {
    t.Append();
    char name[16];
    // 7919 is prime and does not divide 100,000, so i * 7919 % 100000 visits each of 0..99,999
    // once and every name is distinct; i = 1 gives "Name007919". The 11 bytes with the terminator
    // fit in name[16].
    std::snprintf(name, sizeof name, "Name%06d", static_cast<int>(int64_t{i} * 7919 % kRecords));
    t.SetStr(i, 0, name);
    t.SetInt(i, 1, i % 90);
    // For example, i = 1003 gives 3 / 8 = 0.375.
    t.SetFloat(i, 2, static_cast<long double>(i % 1000) / 8);
  }
}

void BM_TablesInsert100k(benchmark::State& state) {
  Env e;
  e.store.NewVariable("i", kova::kTypeInt, 0);
  kova::TKovaParser insert = kova::CompileExpression("DBInsert(\"Name\" ++ i, i, 1.5)");
  for (auto _ : state) {
    // Emptied at the start of each lap so every lap inserts 100,000 records into a new table
    // instead of piling onto the last lap's.
    e.tables.Clear();
    e.Run("DBCreateTable(\"people\", 0)");
    e.Run("DBAddField(\"name\", 4, 20)");
    e.Run("DBAddField(\"age\", 1)");
    e.Run("DBAddField(\"rate\", 2)");
    // Taken once per lap; SetInt changes the variable that the precompiled insert expression
    // reads.
    kova::TCustomParam& i = e.store.FindItem("i")->Value();
    for (int n = 0; n < kRecords; ++n) {
      i.SetInt(n);
      insert.Evaluate(e.store, e.funcs);
    }
    benchmark::DoNotOptimize(e.tables.ActiveTable()->RecordCount());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_TablesInsert100k)->Unit(benchmark::kMillisecond);

// The last record is the only match: the whole table is searched.
void BM_TablesLocatePartial100k(benchmark::State& state) {
  Env e;
  FillPeople(e);
  // Record 99,999 is named "Name092081" (99,999 * 7919 = 791,892,081). All names have the same
  // length, so no name contains another and only this record's name lies inside the search text.
  const std::string last = *e.tables.ActiveTable()->GetStr(kRecords - 1, 0);
  kova::TKovaParser locate =
      kova::CompileExpression("DBLocate(\"name\", \"The \" ++ \"" + last + "\" ++ \"!\", 1, 1)");
  for (auto _ : state) {
    // Resets the current record before each search; the check after it expects the cursor on the
    // last record.
    e.tables.ActiveTable()->SetRecNo(-1);
    locate.Evaluate(e.store, e.funcs);
    if (e.tables.ActiveTable()->RecNo() != kRecords - 1) state.SkipWithError("not found");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_TablesLocatePartial100k)->Unit(benchmark::kMillisecond);

// Age descending, then name ascending, from the unsorted table every time.
void BM_TablesSortTwoKeys100k(benchmark::State& state) {
  Env e;
  FillPeople(e);
  kova::ByteWriter w;
  // The unsorted table is saved once and reloaded before each sort with the timer paused, so every
  // timed sort starts from the same order and not from last lap's sorted one.
  e.tables.SaveTables(w, false);
  const kova::Bytes unsorted = w.Take();
  kova::TParamCollectionItem& keys = e.store.NewVariable("keys", kova::kTypeStr, 0);
  keys.Value().Resize1D(2);
  keys.Value().SetStrAt(0, "age");
  keys.Value().SetStrAt(1, "name");
  kova::TParamCollectionItem& down = e.store.NewVariable("down", kova::kTypeFlag, 0);
  down.Value().Resize1D(2);
  // Only the first key (age) is set descending; the second flag keeps the value Resize1D gave it.
  down.Value().SetBoolAt(0, true);
  kova::TKovaParser sort = kova::CompileExpression("DBSort(keys, down)");
  for (auto _ : state) {
    state.PauseTiming();
    kova::ByteReader r(unsorted, "bench");
    e.tables.LoadTables(r, false);
    state.ResumeTiming();
    sort.Evaluate(e.store, e.funcs);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_TablesSortTwoKeys100k)->Unit(benchmark::kMillisecond);

// 10,240 records of 1 KiB: a 10 MiB table.
kova::TDBManager TenMiB() {
  kova::TDBManager m;
  m.CreateTable("big", false);
  kova::TDBTable& t = *m.ActiveTable();
  t.AddField("text", kova::kFieldStr, 1019);
  t.AddField("n", kova::kFieldInt, 0);
  for (int i = 0; i < 10240; ++i) {
    t.Append();
    // Each 1,000-character string repeats one letter, cycling 'a' to 'z' by record, and fits in
    // the 1019-wide field.
    t.SetStr(i, 0, std::string(1000, static_cast<char>('a' + i % 26)));
    t.SetInt(i, 1, i);
  }
  return m;
}

void BM_TablesSave10MiB(benchmark::State& state) {
  const kova::TDBManager m = TenMiB();
  for (auto _ : state) {
    kova::ByteWriter w;
    m.SaveTables(w, false);
    benchmark::DoNotOptimize(w.Size());
  }
  // Reports a fixed 10 << 20 = 10,485,760 bytes per lap, not the writer's measured size; the load
  // benchmark uses the real block size.
  state.SetBytesProcessed(state.iterations() * (int64_t{10} << 20));
}
BENCHMARK(BM_TablesSave10MiB)->Unit(benchmark::kMillisecond);

void BM_TablesLoad10MiB(benchmark::State& state) {
  kova::ByteWriter w;
  // Saved once outside the loop; each lap reloads the same block into the same manager m.
  TenMiB().SaveTables(w, false);
  const kova::Bytes block = w.Take();
  kova::TDBManager m;
  for (auto _ : state) {
    kova::ByteReader r(block, "bench");
    m.LoadTables(r, false);
    benchmark::DoNotOptimize(m.Count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_TablesLoad10MiB)->Unit(benchmark::kMillisecond);

void BM_TablesLoadTsv10kLines(benchmark::State& state) {
  Env e;
  // The header names each column with its type; each row's memo cell carries backslash escapes for
  // a line break and quotes, and each line ends in CR LF.
  std::string text = "name\thp int\trate float\tawake bool\tmemo str 200\r\n";
  for (int i = 0; i < 10000; ++i)
    text += "Name" + std::to_string(i) + "\t" + std::to_string(i) + "\t" +
            std::to_string(i % 100) + ".5\tTRUE\tline one\\nline two \\\"quoted\\\"\r\n";
  e.tsv.assign(text.begin(), text.end());
  // Created once; the check after each load expects exactly 10,000 records, so a load that added
  // to the previous lap's records would be reported as an error.
  e.Run("DBCreateTable(\"t\", 0)");
  kova::TKovaParser load = kova::CompileExpression("DBLoadTsvFile(\"cast.tsv\")");
  for (auto _ : state) {
    load.Evaluate(e.store, e.funcs);
    if (e.tables.ActiveTable()->RecordCount() != 10000) state.SkipWithError("not loaded");
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  // Counts the whole text, header line included.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TablesLoadTsv10kLines)->Unit(benchmark::kMillisecond);

}  // namespace
