// Random bytes as a table block of a game save or of the status data. A block either fails to
// load and leaves the manager as it was, or loads tables whose every cell reads, searches and
// sorts, and which save a block that loads and saves the same bytes again.
#include <cstddef>
#include <cstdint>

#include "table_roundtrip.h"

namespace {

using kova::fuzz::Fail;
using kova::fuzz::SavedTables;

// Reads every cell of the first records, then searches and sorts on the first field.
void Exercise(kova::TDBTable& t) {
  const int fields = t.Fields().Count();
  for (int32_t r = 0; r < t.RecordCount() && r < 64; ++r)
    for (int f = 0; f < fields; ++f) {
      (void)t.GetStr(r, f);
      (void)t.GetInt(r, f);
      (void)t.GetFloat(r, f);
      (void)t.GetBool(r, f);
    }
  if (fields == 0) return;
  auto names = kova::NewStorageParam(kova::kTypeStr);
  names->SetStr(t.Fields().Field(0).Name());
  auto text = kova::NewStorageParam(kova::kTypeStr);
  text->SetStr(t.GetStr(0, 0).value_or("x"));
  kova::TIntList found;
  t.Find(found, {names.get(), text.get(), true, true});
  auto down = kova::NewStorageParam(kova::kTypeFlag);
  down->SetBool(true);
  t.Sort(*names, *down);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool status = data[0] & 1;
  kova::TDBManager m;
  m.CreateTable("running", !status);
  const kova::Bytes before = SavedTables(m, !status);
  try {
    kova::ByteReader r(std::span<const uint8_t>(data + 1, size - 1), "fuzz");
    m.LoadTables(r, status);
  } catch (const kova::FormatError&) {
    if (m.Count() != 1 || SavedTables(m, !status) != before)
      Fail("a failed load changed the tables");
    return 0;
  }
  for (int i = 0; i < m.Count(); ++i)
    Exercise(m.Table(i));
  kova::fuzz::ExpectTablesRoundTrip(m, status);
  return 0;
}
