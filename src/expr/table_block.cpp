#include "expr/table_block.h"

#include <limits>

namespace kova {

namespace {

// A table record: name, status flag, field count, record count, current record.
constexpr size_t kMinTableBytes = 1 + 4 + 1 + 4 + 4 + 4;
// A field: size, name, type.
constexpr size_t kMinFieldBytes = 4 + 4 + 1;

void SkipTable(ByteReader& r) {
  r.U8();  // kind
  r.LpString();
  r.U8();  // status flag
  const uint32_t fields = r.Count(r.U32(), kMinFieldBytes, "table field");
  uint64_t recordSize = 0;
  for (uint32_t i = 0; i < fields; ++i) {
    const size_t at = r.Pos();
    const int32_t size = r.I32();
    if (size < 0) r.FailAt(at, "negative field size");
    recordSize += static_cast<uint64_t>(size);
    if (recordSize > std::numeric_limits<int32_t>::max()) r.FailAt(at, "record too large");
    r.LpString();
    r.U8();  // type
  }
  const uint32_t records = r.U32();
  const uint64_t bytes = recordSize * records;
  if (bytes > r.Left()) r.Fail("table records run past the end");
  r.Skip(static_cast<size_t>(bytes));
  r.I32();  // current record
}

}  // namespace

void KeptTableBlock::Write(ByteWriter& w) const {
  if (!kept_.empty()) {
    w.Raw(kept_);
    return;
  }
  w.U32(kVersion);
  w.U32(0);
  if (!status_) w.LpString("");
}

void KeptTableBlock::Read(ByteReader& r) {
  const size_t from = r.Pos();
  r.U32();  // version; tables do not depend on it
  const uint32_t n = r.Count(r.U32(), kMinTableBytes, "table");
  for (uint32_t i = 0; i < n; ++i)
    SkipTable(r);
  if (!status_) r.LpString();  // the active table's name
  const std::span<const uint8_t> block = r.ReadSince(from);
  kept_.assign(block.begin(), block.end());
}

uint32_t KeptTableBlock::TableCount() const {
  if (kept_.size() < 8) return 0;
  return static_cast<uint32_t>(kept_[4]) | static_cast<uint32_t>(kept_[5]) << 8 |
         static_cast<uint32_t>(kept_[6]) << 16 | static_cast<uint32_t>(kept_[7]) << 24;
}

}  // namespace kova
