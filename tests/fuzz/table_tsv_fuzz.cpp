// Random bytes as a TSV file loaded into a table. A load gives no more fields than the header
// has items and no more records than the file has lines; whatever loads reads back, and saves a
// table block that loads and saves the same bytes again.
#include <cstddef>
#include <cstdint>

#include "common/lists.h"
#include "table_roundtrip.h"

using kova::fuzz::Fail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> lines =
      kova::SplitLines(kova::AsText(std::span<const uint8_t>(data, size)));
  kova::TDBManager m;
  m.CreateTable("t", false);
  kova::TDBTable& t = *m.ActiveTable();
  const bool ok = t.LoadTsv(lines);
  if (lines.empty() && ok) Fail("no lines loaded");
  const int items = lines.empty() ? 0 : kova::TTabStrings(lines[0]).Count();
  if (t.Fields().Count() > items) Fail("more fields than header items");
  if (t.RecordCount() > static_cast<int64_t>(lines.size())) Fail("more records than lines");
  if (!ok && (t.Fields().Count() != 0 || t.RecordCount() != 0)) Fail("a failed load kept data");
  for (int32_t r = 0; r < t.RecordCount(); ++r)
    for (int f = 0; f < t.Fields().Count(); ++f) {
      const std::optional<std::string> s = t.GetStr(r, f);
      if (!s) Fail("a loaded cell does not read");
      if (t.Fields().Field(f).Type() == kova::kFieldStr &&
          s->size() >= static_cast<size_t>(t.Fields().Field(f).Size()))
        Fail("a string longer than its field");
    }
  kova::fuzz::ExpectTablesRoundTrip(m, false);
  return 0;
}
