#include "expr/tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <utility>

#include "common/cp932.h"
#include "common/float80.h"
#include "common/saturate.h"
#include "expr/convert.h"
#include "expr/jstring.h"

namespace kova {

namespace {

// The length a TSV header gives a field that names none.
constexpr int32_t kDefaultTsvLength = 80;
// A table record without fields or records: name, status flag, F, R, current; and its kind.
constexpr size_t kMinTableBytes = 1 + 4 + 1 + 4 + 4 + 4;
// A field: size, name, type.
constexpr size_t kMinFieldBytes = 4 + 4 + 1;
// Hardened: names read from a block stay below the size of any text a function may return.
constexpr size_t kMaxNameBytes = 64u << 20;

int32_t ReadI32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}

void WriteI32(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// Hardened: a float cell that holds no finite number (only a damaged block can give one) reads
// as 0, because script values are always finite.
long double ReadFloat(const uint8_t* p) {
  const long double v = DecodeFloat80(p);
  return std::isfinite(v) ? v : 0.0L;
}

// The bytes a field of `type` takes for a declared string length; nothing for unknown types.
std::optional<int32_t> SizeOfType(int type, int32_t length) {
  switch (type) {
    case kFieldInt:
      return kFieldIntSize;
    case kFieldFloat:
      return kFieldFloatSize;
    case kFieldFlag:
      return kFieldFlagSize;
    case kFieldStr:
      // Hardened: a negative length counts as 0 and a length above 65,535 adds nothing, because
      // a record must stay a size that can be allocated.
      if (length > kMaxFieldLength) return std::nullopt;
      return std::max(length, 0) + 1;
    default:
      return std::nullopt;
  }
}

// Whether `needle` occurs in `hay` at a character boundary. Hardened: matches start only at
// character boundaries and case folding touches ASCII letters only, so a trail byte never
// starts a match and two double-byte characters never fold together.
bool MatchesAt(std::string_view hay, size_t at, std::string_view needle, bool ignoreCase) {
  if (hay.size() - at < needle.size()) return false;
  for (size_t j = 0; j < needle.size();) {
    const size_t n = cp932::CharLen(needle, j);
    if (n == 2 || !ignoreCase) {
      if (hay.compare(at + j, n, needle.substr(j, n)) != 0) return false;
    } else if (cp932::FoldAscii(hay[at + j]) != cp932::FoldAscii(needle[j])) {
      return false;
    }
    j += n;
  }
  return true;
}

bool ContainsAtBoundary(std::string_view hay, std::string_view needle, bool ignoreCase) {
  for (size_t i = 0; i < hay.size(); i += cp932::CharLen(hay, i))
    if (MatchesAt(hay, i, needle, ignoreCase)) return true;
  return false;
}

// A data line of a TSV file with its escapes resolved: \" and \\ give the character after the
// backslash, \n gives CR LF, any other backslash stays. The second byte of a double-byte
// character is never taken for a backslash.
std::string UnescapeTsv(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  size_t i = 0;
  while (i + 1 < line.size()) {
    const char c = line[i];
    if (cp932::IsLead(static_cast<uint8_t>(c))) {
      out.append(line.substr(i, 2));
      i += 2;
    } else if (c == '\\' && (line[i + 1] == '"' || line[i + 1] == '\\')) {
      out += line[i + 1];
      i += 2;
    } else if (c == '\\' && line[i + 1] == 'n') {
      out += "\r\n";
      i += 2;
    } else {
      out += c;
      ++i;
    }
  }
  if (i < line.size()) out += line[i];
  return out;
}

int TsvType(std::string_view name) {
  if (name == "int") return kFieldInt;
  if (name == "float") return kFieldFloat;
  if (name == "bool") return kFieldFlag;
  return kFieldStr;
}

// Byte order of two texts, the shorter first on a common prefix.
int CompareBytes(std::string_view a, std::string_view b) {
  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c < 0 ? -1 : 1;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

template <typename T>
int Order(T a, T b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

}  // namespace

const char* FieldTypeName(uint8_t type) {
  switch (type) {
    case kFieldInt:
      return "int";
    case kFieldFloat:
      return "float";
    case kFieldFlag:
      return "bool";
    default:
      return "str";
  }
}

// ---- TDBFieldList ----

int TDBFieldList::AddField(const std::string& name, int type, int32_t length) {
  const std::optional<int32_t> size = SizeOfType(type, length);
  if (!size) return -1;
  // Hardened: record sizes are summed in 64 bits and capped, because a record must stay a size
  // that can be allocated.
  if (int64_t{recordSize_} + *size > kMaxRecordSize) return -1;
  if (!owner_.FieldAdded(static_cast<uint8_t>(type), *size)) return -1;
  fields_.emplace_back(name, static_cast<uint8_t>(type), *size);
  Recompute();
  return Count() - 1;
}

void TDBFieldList::RemoveField(int i) {
  if (i < 0 || i >= Count()) return;
  owner_.FieldRemoved(i);
  fields_.erase(fields_.begin() + i);
  Recompute();
}

void TDBFieldList::Recompute() {
  offsets_.clear();
  int32_t at = 0;
  for (const TDBField& f : fields_) {
    offsets_.push_back(at);
    at += f.Size();
  }
  recordSize_ = at;
}

int TDBFieldList::IndexOfField(std::string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (cp932::EqualNoCase(fields_[static_cast<size_t>(i)].Name(), name)) return i;
  return -1;
}

void TDBFieldList::SaveFields(ByteWriter& w) const {
  w.U32(static_cast<uint32_t>(fields_.size()));
  for (const TDBField& f : fields_) {
    w.I32(f.Size());
    w.LpString(f.Name());
    w.U8(f.Type());
  }
}

void TDBFieldList::LoadFields(ByteReader& r) {
  const uint32_t n = r.Count(r.U32(), kMinFieldBytes, "table field");
  for (uint32_t i = 0; i < n; ++i) {
    const size_t at = r.Pos();
    const int32_t size = r.I32();
    std::string name = r.LpString();
    if (name.size() > kMaxNameBytes) r.FailAt(at, "field name too long");
    const uint8_t type = r.U8();
    // A string field's size is its length + 1; the other types have one size each.
    const std::optional<int32_t> expected = SizeOfType(type, type == kFieldStr ? size - 1 : 0);
    if (!expected || *expected != size || size < 1)
      r.FailAt(at, "field size " + std::to_string(size) + " does not fit type " +
                       std::to_string(type));
    if (AddField(name, type, size - 1) < 0) r.FailAt(at, "record too large");
  }
}

void TDBFieldList::CopyFields(const TDBFieldList& other) {
  Clear();
  for (const TDBField& f : other.fields_)
    AddField(f.Name(), f.Type(), f.Type() == kFieldStr ? f.Size() - 1 : 0);
}

bool TDBFieldList::SameFields(const TDBFieldList& other) const {
  if (fields_.size() != other.fields_.size()) return false;
  for (size_t i = 0; i < fields_.size(); ++i) {
    const TDBField &a = fields_[i], &b = other.fields_[i];
    if (a.Name() != b.Name() || a.Type() != b.Type() || a.Size() != b.Size()) return false;
  }
  return true;
}

void TDBFieldList::Clear() {
  while (!fields_.empty())
    RemoveField(Count() - 1);
}

// ---- TDBCustomTable: the current record by field name ----

std::optional<int32_t> TDBCustomTable::GetIntByName(std::string_view field) const {
  return GetInt(RecNo(), fields_.IndexOfField(field));
}
bool TDBCustomTable::SetIntByName(std::string_view field, int32_t v) {
  return SetInt(RecNo(), fields_.IndexOfField(field), v);
}
std::optional<long double> TDBCustomTable::GetFloatByName(std::string_view field) const {
  return GetFloat(RecNo(), fields_.IndexOfField(field));
}
bool TDBCustomTable::SetFloatByName(std::string_view field, long double v) {
  return SetFloat(RecNo(), fields_.IndexOfField(field), v);
}
std::optional<bool> TDBCustomTable::GetBoolByName(std::string_view field) const {
  return GetBool(RecNo(), fields_.IndexOfField(field));
}
bool TDBCustomTable::SetBoolByName(std::string_view field, bool v) {
  return SetBool(RecNo(), fields_.IndexOfField(field), v);
}
std::optional<std::string> TDBCustomTable::GetStrByName(std::string_view field) const {
  return GetStr(RecNo(), fields_.IndexOfField(field));
}
bool TDBCustomTable::SetStrByName(std::string_view field, const std::string& v) {
  return SetStr(RecNo(), fields_.IndexOfField(field), v);
}

// ---- TDBTable: records ----

bool TDBTable::Fits(int64_t records) const {
  return Fits(records, fields_.RecordSize());
}

bool TDBTable::Fits(int64_t records, int64_t recordSize) const {
  // Hardened: a table's records stay within kMaxTableBytes; a record counts at least the four
  // bytes a search keeps of it, so tables of tiny or empty records are bounded too.
  const int64_t count = int64_t{count_} + records;
  return count <= INT32_MAX && count * std::max<int64_t>(recordSize, 4) <= kMaxTableBytes;
}

std::span<const uint8_t> TDBTable::RecordAt(int32_t i) const {
  if (i < 0 || i >= count_) return {};
  const auto size = static_cast<size_t>(fields_.RecordSize());
  return {data_.data() + static_cast<size_t>(i) * size, size};
}

std::span<const uint8_t> TDBTable::CurrentRecord() const {
  return RecordAt(current_);
}

bool TDBTable::FieldAdded(uint8_t, int32_t size) {
  const int64_t oldSize = fields_.RecordSize(), newSize = oldSize + size;
  if (!Fits(0, newSize)) return false;
  if (count_ == 0 || size == 0) return true;
  Bytes grown(static_cast<size_t>(count_) * static_cast<size_t>(newSize), 0);
  for (size_t r = 0; r < static_cast<size_t>(count_); ++r)
    std::memcpy(grown.data() + r * static_cast<size_t>(newSize),
                data_.data() + r * static_cast<size_t>(oldSize), static_cast<size_t>(oldSize));
  data_ = std::move(grown);
  return true;
}

void TDBTable::FieldRemoved(int i) {
  const auto oldSize = static_cast<size_t>(fields_.RecordSize());
  const auto at = static_cast<size_t>(fields_.FieldOffset(i));
  const auto gap = static_cast<size_t>(fields_.Field(i).Size());
  const size_t newSize = oldSize - gap;
  Bytes shrunk(static_cast<size_t>(count_) * newSize);
  for (size_t r = 0; r < static_cast<size_t>(count_); ++r) {
    const uint8_t* from = data_.data() + r * oldSize;
    uint8_t* to = shrunk.data() + r * newSize;
    std::memcpy(to, from, at);
    std::memcpy(to + at, from + at + gap, oldSize - at - gap);
  }
  data_ = std::move(shrunk);
}

bool TDBTable::Append() {
  // Hardened: false past the table limits instead of growing without end.
  if (!Fits(1)) return false;
  data_.resize(data_.size() + static_cast<size_t>(fields_.RecordSize()), 0);
  current_ = count_++;
  return true;
}

bool TDBTable::AppendRecords(std::span<const uint8_t> records, int32_t count) {
  if (count <= 0) return true;
  const auto size = static_cast<size_t>(fields_.RecordSize());
  if (!Fits(count) || records.size() != static_cast<size_t>(count) * size) return false;
  data_.insert(data_.end(), records.begin(), records.end());
  count_ += count;
  current_ = count_ - 1;
  return true;
}

bool TDBTable::Delete() {
  if (current_ < 0 || current_ >= count_) return false;
  const auto size = static_cast<size_t>(fields_.RecordSize());
  const auto at = data_.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(current_) * size);
  data_.erase(at, at + static_cast<ptrdiff_t>(size));
  --count_;
  if (current_ >= count_) current_ = count_ - 1;
  return true;
}

bool TDBTable::SetRecNo(int32_t i) {
  if (i >= count_) return false;
  current_ = i < 0 ? -1 : i;
  return true;
}

bool TDBTable::First() {
  return count_ > 0 && SetRecNo(0);
}
bool TDBTable::Last() {
  return count_ > 0 && SetRecNo(count_ - 1);
}
bool TDBTable::Next() {
  return current_ >= 0 && current_ < count_ - 1 && SetRecNo(current_ + 1);
}
bool TDBTable::Prior() {
  return current_ > 0 && SetRecNo(current_ - 1);
}

void TDBTable::ClearAll() {
  ClearRecords();
  fields_.Clear();
}

void TDBTable::ClearRecords() {
  data_.clear();
  count_ = 0;
  current_ = -1;
}

// ---- TDBTable: field access ----

bool TDBTable::Valid(int32_t r, int f) const {
  return r >= 0 && r < count_ && f >= 0 && f < fields_.Count();
}

const uint8_t* TDBTable::Cell(int32_t r, int f) const {
  return data_.data() + static_cast<size_t>(r) * static_cast<size_t>(fields_.RecordSize()) +
         static_cast<size_t>(fields_.FieldOffset(f));
}

uint8_t* TDBTable::Cell(int32_t r, int f) {
  return const_cast<uint8_t*>(std::as_const(*this).Cell(r, f));
}

// The text of a string cell: its bytes up to the first zero, never past the field.
std::string_view TDBTable::StrAt(const uint8_t* cell, int f) const {
  const auto size = static_cast<size_t>(fields_.Field(f).Size());
  const void* end = std::memchr(cell, 0, size);
  const size_t n = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - cell) : size;
  return {reinterpret_cast<const char*>(cell), n};
}

// Keeps at most the declared length of bytes, even when the cut falls inside a double-byte
// character, and zero-fills the rest.
void TDBTable::PutStr(int32_t r, int f, std::string_view v) {
  uint8_t* cell = Cell(r, f);
  const auto size = static_cast<size_t>(fields_.Field(f).Size());
  const size_t n = std::min(v.size(), size - 1);
  std::memcpy(cell, v.data(), n);
  std::memset(cell + n, 0, size - n);
}

std::optional<int32_t> TDBTable::GetInt(int32_t r, int f) const {
  if (!Valid(r, f)) return std::nullopt;
  const uint8_t* p = Cell(r, f);
  switch (fields_.Field(f).Type()) {
    case kFieldInt:
      return ReadI32(p);
    case kFieldFloat:
      // Hardened: rounds halves to even and saturates at the i32 limits instead of failing.
      return RoundToInt32(ReadFloat(p));
    case kFieldFlag:
      return p[0] != 0 ? 1 : 0;
    default:
      return TextToInt(StrAt(p, f));
  }
}

std::optional<long double> TDBTable::GetFloat(int32_t r, int f) const {
  if (!Valid(r, f)) return std::nullopt;
  const uint8_t* p = Cell(r, f);
  switch (fields_.Field(f).Type()) {
    case kFieldInt:
      return static_cast<long double>(ReadI32(p));
    case kFieldFloat:
      return ReadFloat(p);
    case kFieldFlag:
      return p[0] != 0 ? 1.0L : 0.0L;
    default:
      return TextToFloat(StrAt(p, f));
  }
}

std::optional<bool> TDBTable::GetBool(int32_t r, int f) const {
  if (!Valid(r, f)) return std::nullopt;
  const uint8_t* p = Cell(r, f);
  switch (fields_.Field(f).Type()) {
    case kFieldInt:
      return ReadI32(p) != 0;
    case kFieldFloat:
      return ReadFloat(p) != 0;
    case kFieldFlag:
      return p[0] != 0;
    default:
      return TextToFlag(StrAt(p, f));
  }
}

std::optional<std::string> TDBTable::GetStr(int32_t r, int f) const {
  if (!Valid(r, f)) return std::nullopt;
  const uint8_t* p = Cell(r, f);
  switch (fields_.Field(f).Type()) {
    case kFieldInt:
      return IntToText(ReadI32(p));
    case kFieldFloat:
      return FloatToText(ReadFloat(p));
    case kFieldFlag:
      return FlagToText(p[0] != 0);
    default:
      return std::string(StrAt(p, f));
  }
}

bool TDBTable::SetInt(int32_t r, int f, int32_t v) {
  if (!Valid(r, f)) return false;
  uint8_t* p = Cell(r, f);
  switch (fields_.Field(f).Type()) {
    case kFieldInt:
      WriteI32(p, v);
      break;
    case kFieldFloat:
      EncodeFloat80(static_cast<long double>(v), p);
      break;
    case kFieldFlag:
      p[0] = v != 0;
      break;
    default:
      PutStr(r, f, IntToText(v));
      break;
  }
  return true;
}

bool TDBTable::SetFloat(int32_t r, int f, long double v) {
  if (!Valid(r, f)) return false;
  uint8_t* p = Cell(r, f);
  switch (fields_.Field(f).Type()) {
    case kFieldInt:
      WriteI32(p, RoundToInt32(v));
      break;
    case kFieldFloat:
      EncodeFloat80(v, p);
      break;
    case kFieldFlag:
      p[0] = v != 0;
      break;
    default:
      PutStr(r, f, FloatToText(v));
      break;
  }
  return true;
}

bool TDBTable::SetBool(int32_t r, int f, bool v) {
  if (!Valid(r, f)) return false;
  uint8_t* p = Cell(r, f);
  switch (fields_.Field(f).Type()) {
    case kFieldInt:
      WriteI32(p, v ? 1 : 0);
      break;
    case kFieldFloat:
      EncodeFloat80(v ? 1.0L : 0.0L, p);
      break;
    case kFieldFlag:
      p[0] = v;
      break;
    default:
      PutStr(r, f, FlagToText(v));
      break;
  }
  return true;
}

bool TDBTable::SetStr(int32_t r, int f, const std::string& v) {
  if (!Valid(r, f)) return false;
  uint8_t* p = Cell(r, f);
  switch (fields_.Field(f).Type()) {
    case kFieldInt:
      WriteI32(p, TextToInt(v));
      break;
    case kFieldFloat:
      EncodeFloat80(TextToFloat(v), p);
      break;
    case kFieldFlag:
      p[0] = TextToFlag(v);
      break;
    default:
      PutStr(r, f, v);
      break;
  }
  return true;
}

// ---- TDBTable: Find ----

namespace {

// One criterion of a search: a field and the value it is compared with, in the values' type.
struct Criterion {
  int field = -1;
  int type = 0;
  int32_t i = 0;
  long double f = 0;
  bool b = false;
  std::string s;
};

}  // namespace

int32_t TDBTable::FindFirst(const TableCriteria& c) const {
  int32_t first = -1;
  ForEachMatch(c, [&](int32_t r) {
    first = r;
    return false;
  });
  return first;
}

void TDBTable::Find(TIntList& list, const TableCriteria& c) const {
  ForEachMatch(c, [&](int32_t r) {
    list.Add(r);
    return true;
  });
}

void TDBTable::ForEachMatch(const TableCriteria& c,
                            const std::function<bool(int32_t)>& found) const {
  if (!c.fields || !c.values) {
    for (int32_t r = 0; r < count_; ++r)
      if (!found(r)) return;
    return;
  }
  const int n = std::min(c.fields->Count(), c.values->Count());
  const int type = c.values->TypeCode();
  std::vector<Criterion> criteria;
  for (int i = 0; i < n; ++i) {
    Criterion k;
    k.field = fields_.IndexOfField(c.fields->GetStrAt(i));
    k.type = type;
    // An unknown field ends the search: no record can match it.
    if (k.field < 0) return;
    switch (type) {
      case kTypeInt:
        k.i = c.values->GetIntAt(i);
        break;
      case kTypeFloat:
        k.f = c.values->GetFloatAt(i);
        break;
      case kTypeFlag:
        k.b = c.values->GetBoolAt(i);
        break;
      case kTypeStr:
        k.s = c.values->GetStrAt(i);
        break;
      default:  // an unbound reference: every criterion passes
        break;
    }
    criteria.push_back(std::move(k));
  }
  auto passes = [&](int32_t r, const Criterion& k) {
    switch (k.type) {
      case kTypeInt:
        return GetInt(r, k.field) == k.i;
      case kTypeFloat:
        return GetFloat(r, k.field) == k.f;
      case kTypeFlag:
        return GetBool(r, k.field) == k.b;
      case kTypeStr: {
        const bool isStr = fields_.Field(k.field).Type() == kFieldStr;
        const std::string text = isStr ? std::string() : *GetStr(r, k.field);
        const std::string_view field = isStr ? StrAt(Cell(r, k.field), k.field) : text;
        // The field's text is looked for inside the given value, not the other way round; an
        // empty field never matches.
        if (c.partial) return !field.empty() && ContainsAtBoundary(k.s, field, c.ignoreCase);
        return c.ignoreCase ? cp932::EqualNoCase(field, k.s) : field == k.s;
      }
      default:
        return true;
    }
  };
  for (int32_t r = 0; r < count_; ++r) {
    const bool all = std::all_of(criteria.begin(), criteria.end(),
                                 [&](const Criterion& k) { return passes(r, k); });
    if (all && !found(r)) return;
  }
}

// ---- TDBTable: TSV ----

bool TDBTable::LoadTsv(const std::vector<std::string>& lines) {
  ClearAll();
  if (lines.empty()) return false;
  const TTabStrings header(lines[0]);
  int items = header.Count();
  // Decided: a tab at the end of the header line adds no field, so a header written by a
  // spreadsheet with a trailing tab still loads; an empty item anywhere else fails the load.
  if (items > 1 && header[items - 1].empty()) --items;
  for (int k = 0; k < items; ++k) {
    std::string item = header[k];
    const std::string name = jstr::JTrim(jstr::Fetch(item, " "));
    item = jstr::JTrim(item);
    if (name.empty()) {
      fields_.Clear();
      return false;
    }
    const int type = TsvType(jstr::JTrim(jstr::Fetch(item, " ")));
    const int32_t length = TextToIntOpt(jstr::JTrim(item)).value_or(kDefaultTsvLength);
    // Hardened: a field the limits refuse fails the load like an empty name, because the
    // columns after it would otherwise land in the wrong fields.
    if (AddField(name, type, length) < 0) {
      fields_.Clear();
      return false;
    }
  }
  for (size_t l = 1; l < lines.size(); ++l) {
    if (lines[l].empty()) continue;
    const TTabStrings values(UnescapeTsv(lines[l]));
    // Hardened: a file with more records than a table may hold loads nothing.
    if (!Append()) {
      ClearAll();
      return false;
    }
    const int n = std::min(values.Count(), fields_.Count());
    for (int k = 0; k < n; ++k)
      SetStr(current_, k, values[k]);
  }
  return true;
}

// ---- TDBTable: Sort ----

bool TDBTable::Sort(const TCustomParam& fields, const TCustomParam& descending) {
  struct Key {
    int field;
    bool descending;
    std::vector<long double> floats;  // float keys, read once
  };
  std::vector<Key> keys;
  const int n = std::min(fields.Count(), descending.Count());
  for (int i = 0; i < n; ++i) {
    const int f = fields_.IndexOfField(fields.GetStrAt(i));
    if (f >= 0) keys.push_back({f, descending.GetBoolAt(i), {}});
  }
  if (keys.empty() || count_ < 2) return true;
  for (Key& k : keys) {
    if (fields_.Field(k.field).Type() != kFieldFloat) continue;
    k.floats.resize(static_cast<size_t>(count_));
    for (int32_t r = 0; r < count_; ++r)
      k.floats[static_cast<size_t>(r)] = ReadFloat(Cell(r, k.field));
  }
  auto compare = [&](const Key& k, int32_t a, int32_t b) {
    const uint8_t *pa = Cell(a, k.field), *pb = Cell(b, k.field);
    switch (fields_.Field(k.field).Type()) {
      case kFieldInt:
        return Order(ReadI32(pa), ReadI32(pb));
      case kFieldFloat:
        return Order(k.floats[static_cast<size_t>(a)], k.floats[static_cast<size_t>(b)]);
      case kFieldFlag:
        return Order(pa[0] != 0, pb[0] != 0);
      default:
        return CompareBytes(StrAt(pa, k.field), StrAt(pb, k.field));
    }
  };
  std::vector<int32_t> order(static_cast<size_t>(count_));
  std::iota(order.begin(), order.end(), 0);
  // Hardened: the descending flag reverses every key type, flags and strings too, and the sort
  // is stable, so records that compare equal keep their order (titles sorting a list by a
  // column they chose expect both).
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    for (const Key& k : keys) {
      const int c = compare(k, a, b);
      if (c != 0) return k.descending ? c > 0 : c < 0;
    }
    return false;
  });
  const auto size = static_cast<size_t>(fields_.RecordSize());
  Bytes sorted(data_.size());
  for (size_t i = 0; i < order.size(); ++i)
    std::memcpy(sorted.data() + i * size, data_.data() + static_cast<size_t>(order[i]) * size,
                size);
  data_ = std::move(sorted);
  return true;
}

// ---- TDBTable: table records ----

void TDBTable::SaveToStream(ByteWriter& w) const {
  w.LpString(Name());
  w.U8(IsStatus() ? 1 : 0);
  fields_.SaveFields(w);
  w.U32(static_cast<uint32_t>(count_));
  w.Raw(data_);
  w.I32(current_);
}

void TDBTable::LoadFromStream(ByteReader& r, uint32_t) {
  ClearAll();
  const size_t nameAt = r.Pos();
  std::string name = r.LpString();
  if (name.size() > kMaxNameBytes) r.FailAt(nameAt, "table name too long");
  const size_t flagAt = r.Pos();
  const uint8_t status = r.U8();
  if (status > 1) r.FailAt(flagAt, "bad table status flag " + std::to_string(status));
  SetIdentity(std::move(name), status != 0);
  fields_.LoadFields(r);

  const size_t countAt = r.Pos();
  const uint32_t records = r.U32();
  const auto size = static_cast<uint64_t>(fields_.RecordSize());
  if (records > INT32_MAX) r.FailAt(countAt, std::to_string(records) + " records");
  if (records * size > r.Left()) r.FailAt(countAt, "table records run past the end");
  if (!Fits(records)) r.FailAt(countAt, "table records too large");
  const size_t recordsAt = r.Pos();
  const std::span<const uint8_t> bytes = r.Span(static_cast<size_t>(records * size));
  // Hardened: every string field must end within its size, so reading it never runs into the
  // next field.
  for (int f = 0; f < fields_.Count(); ++f) {
    if (fields_.Field(f).Type() != kFieldStr) continue;
    const auto at = static_cast<size_t>(fields_.FieldOffset(f));
    const auto fieldSize = static_cast<size_t>(fields_.Field(f).Size());
    for (size_t k = 0; k < records; ++k) {
      const size_t cell = k * static_cast<size_t>(size) + at;
      if (!std::memchr(bytes.data() + cell, 0, fieldSize))
        r.FailAt(recordsAt + cell, "string field without its end");
    }
  }
  data_.assign(bytes.begin(), bytes.end());
  count_ = static_cast<int32_t>(records);
  // Hardened: the current record is clamped to the records read.
  current_ = std::clamp(r.I32(), -1, count_ - 1);
}

// ---- TDBManager ----

int TDBManager::IndexOfTable(std::string_view name) const {
  for (size_t i = 0; i < tables_.size(); ++i)
    if (cp932::EqualNoCase(tables_[i]->Name(), name)) return static_cast<int>(i);
  return -1;
}

TDBTable* TDBManager::ActiveTable() {
  return active_ >= 0 && active_ < Count() ? tables_[static_cast<size_t>(active_)].get() : nullptr;
}

const TDBTable* TDBManager::ActiveTable() const {
  return const_cast<TDBManager*>(this)->ActiveTable();
}

int TDBManager::CreateTable(const std::string& name, bool status) {
  if (name.empty() || IndexOfTable(name) >= 0) return -1;
  tables_.push_back(std::make_unique<TDBTable>(name, status));
  active_ = Count() - 1;
  return active_;
}

bool TDBManager::SetActive(std::string_view name) {
  const int i = IndexOfTable(name);
  if (i < 0) return false;
  active_ = i;
  return true;
}

bool TDBManager::DeleteTable(std::string_view name) {
  return DeleteAt(IndexOfTable(name));
}

bool TDBManager::DeleteActiveTable() {
  return DeleteAt(active_);
}

bool TDBManager::DeleteAt(int index) {
  if (index < 0 || index >= Count()) return false;
  const TDBTable* active = ActiveTable();
  const std::optional<std::string> remembered =
      active ? std::optional<std::string>(active->Name()) : std::nullopt;
  const bool wasActive = index == active_;
  tables_.erase(tables_.begin() + index);
  if (remembered) active_ = wasActive ? -1 : IndexOfTable(*remembered);
  return true;
}

std::optional<TDBManager::Location> TDBManager::LocateField(std::string_view table,
                                                            const TableCriteria& c,
                                                            std::string_view field) {
  const int t = IndexOfTable(table);
  if (t < 0) return std::nullopt;
  TDBTable& found = *tables_[static_cast<size_t>(t)];
  const int32_t r = found.FindFirst(c);
  if (r < 0) return std::nullopt;
  const int f = found.Fields().IndexOfField(field);
  if (f < 0) return std::nullopt;
  return Location{&found, r, f};
}

int32_t TDBManager::DirectGetInt(std::string_view table, const TableCriteria& c,
                                 std::string_view field, int32_t def) {
  const auto at = LocateField(table, c, field);
  return at ? at->table->GetInt(at->record, at->field).value_or(def) : def;
}
long double TDBManager::DirectGetFloat(std::string_view table, const TableCriteria& c,
                                       std::string_view field, long double def) {
  const auto at = LocateField(table, c, field);
  return at ? at->table->GetFloat(at->record, at->field).value_or(def) : def;
}
bool TDBManager::DirectGetBool(std::string_view table, const TableCriteria& c,
                               std::string_view field, bool def) {
  const auto at = LocateField(table, c, field);
  return at ? at->table->GetBool(at->record, at->field).value_or(def) : def;
}
std::string TDBManager::DirectGetStr(std::string_view table, const TableCriteria& c,
                                     std::string_view field, const std::string& def) {
  const auto at = LocateField(table, c, field);
  return at ? at->table->GetStr(at->record, at->field).value_or(def) : def;
}
bool TDBManager::DirectSetInt(std::string_view table, const TableCriteria& c,
                              std::string_view field, int32_t v) {
  const auto at = LocateField(table, c, field);
  return at && at->table->SetInt(at->record, at->field, v);
}
bool TDBManager::DirectSetFloat(std::string_view table, const TableCriteria& c,
                                std::string_view field, long double v) {
  const auto at = LocateField(table, c, field);
  return at && at->table->SetFloat(at->record, at->field, v);
}
bool TDBManager::DirectSetBool(std::string_view table, const TableCriteria& c,
                               std::string_view field, bool v) {
  const auto at = LocateField(table, c, field);
  return at && at->table->SetBool(at->record, at->field, v);
}
bool TDBManager::DirectSetStr(std::string_view table, const TableCriteria& c,
                              std::string_view field, const std::string& v) {
  const auto at = LocateField(table, c, field);
  return at && at->table->SetStr(at->record, at->field, v);
}

namespace {

// The records of `table` at the indices of `list`, one after another. Hardened: copies are taken
// before anything is appended, so a table may be its own source.
Bytes RecordsAt(const TDBTable& table, const TIntList& list, int32_t& count) {
  Bytes out;
  count = 0;
  for (const int32_t i : list.Items()) {
    if (i < 0 || i >= table.RecordCount()) continue;
    const std::span<const uint8_t> rec = table.RecordAt(i);
    out.insert(out.end(), rec.begin(), rec.end());
    ++count;
  }
  return out;
}

}  // namespace

bool TDBManager::CopyMatches(std::string_view name, const TIntList& list) {
  const TDBTable* source = ActiveTable();
  const int t = IndexOfTable(name);
  if (!source || t < 0 || t == active_) return false;
  TDBTable& target = *tables_[static_cast<size_t>(t)];
  target.ClearAll();
  target.CopyFields(*source);
  int32_t count = 0;
  const Bytes records = RecordsAt(*source, list, count);
  return target.AppendRecords(records, count);
}

bool TDBManager::InsertMatches(std::string_view name, const TIntList& list) {
  TDBTable* target = ActiveTable();
  const int s = IndexOfTable(name);
  if (!target || s < 0) return false;
  const TDBTable& source = *tables_[static_cast<size_t>(s)];
  if (!target->Fields().SameFields(source.Fields())) return false;
  int32_t count = 0;
  const Bytes records = RecordsAt(source, list, count);
  return target->AppendRecords(records, count);
}

void TDBManager::SaveTables(ByteWriter& w, bool status) const {
  w.U32(kTableBlockVersion);
  const size_t countAt = w.Size();
  w.U32(0);
  uint32_t count = 0;
  for (const auto& t : tables_) {
    if (t->IsStatus() != status) continue;
    w.U8(t->Kind());
    t->SaveToStream(w);
    ++count;
  }
  w.PatchU32(countAt, count);
  if (!status) {
    const TDBTable* active = ActiveTable();
    w.LpString(active ? active->Name() : std::string());
  }
}

TableGroup TDBManager::ReadTables(ByteReader& r, bool status) {
  TableGroup group;
  group.status = status;
  const size_t versionAt = r.Pos();
  const uint32_t version = r.U32();
  // Hardened: a block of a later version is refused instead of being misread.
  if (version > kTableBlockVersion)
    r.FailAt(versionAt, "table block version " + std::to_string(version) + " is newer than " +
                            std::to_string(kTableBlockVersion));
  const uint32_t n = r.Count(r.U32(), kMinTableBytes, "table");
  for (uint32_t i = 0; i < n; ++i) {
    const size_t kindAt = r.Pos();
    if (r.U8() != 0) r.FailAt(kindAt, "unknown table kind");
    auto table = std::make_unique<TDBTable>(std::string(), status);
    table->LoadFromStream(r, version);
    // Hardened: a block holds only tables of its own kind, so a game load never brings in
    // status tables (which no later load would replace).
    if (table->IsStatus() != status) r.FailAt(kindAt + 1, "table of the other kind");
    group.tables.push_back(std::move(table));
  }
  if (!status) {
    const size_t nameAt = r.Pos();
    group.activeName = r.LpString();
    if (group.activeName.size() > kMaxNameBytes) r.FailAt(nameAt, "table name too long");
  }
  return group;
}

void TDBManager::AdoptTables(TableGroup group) {
  std::erase_if(tables_, [&](const auto& t) { return t->IsStatus() == group.status; });
  active_ = -1;
  const bool any = !group.tables.empty();
  for (auto& t : group.tables)
    tables_.push_back(std::move(t));
  if (!group.status)
    active_ = IndexOfTable(group.activeName);
  else if (any)
    active_ = Count() - 1;
}

void TDBManager::LoadTables(ByteReader& r, bool status) {
  AdoptTables(ReadTables(r, status));
}

void TDBManager::ClearGameTables() {
  active_ = -1;
  std::erase_if(tables_, [](const auto& t) { return !t->IsStatus(); });
}

void TDBManager::Clear() {
  tables_.clear();
  active_ = -1;
}

}  // namespace kova
