// The in-memory tables of scripts: named tables of typed fields and fixed-size records, filled by
// script calls or from tab-separated text, searched, sorted, copied, and kept in the table blocks
// of game saves (game tables) and of the status data (status tables).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/lists.h"
#include "expr/value.h"

namespace kova {

// Field type codes, one byte wherever stored.
enum FieldType : uint8_t { kFieldInt = 1, kFieldFloat = 2, kFieldFlag = 3, kFieldStr = 4 };

// Bytes a field of each fixed-size type takes in a record.
inline constexpr int32_t kFieldIntSize = 4;
inline constexpr int32_t kFieldFloatSize = 10;
inline constexpr int32_t kFieldFlagSize = 1;

// Hardened: a string field holds at most this many bytes, a record at most 1 MiB and a table's
// records at most 256 MiB together (a record counting at least 4 bytes), because one script call
// must not take the whole machine.
inline constexpr int32_t kMaxFieldLength = 65535;
inline constexpr int64_t kMaxRecordSize = int64_t{1} << 20;
inline constexpr int64_t kMaxTableBytes = int64_t{256} << 20;

// The version of the table blocks this player writes (and the newest it reads).
inline constexpr uint32_t kTableBlockVersion = 100;

// Names of the types in TSV headers and listings: "int", "float", "bool", "str".
const char* FieldTypeName(uint8_t type);

class TDBField {
 public:
  TDBField(std::string name, uint8_t type, int32_t size)
      : name_(std::move(name)), type_(type), size_(size) {}
  const std::string& Name() const { return name_; }
  uint8_t Type() const { return type_; }
  // Bytes in a record: 4, 10, 1, or the declared length + 1 for strings.
  int32_t Size() const { return size_; }

 private:
  std::string name_;
  uint8_t type_;
  int32_t size_;
};

class TDBCustomTable;

// The fields of one table in record order. Every change goes through the owning table first, so
// its records always match the list.
class TDBFieldList {
 public:
  explicit TDBFieldList(TDBCustomTable& owner) : owner_(owner) {}
  TDBFieldList(const TDBFieldList&) = delete;
  TDBFieldList& operator=(const TDBFieldList&) = delete;

  int Count() const { return static_cast<int>(fields_.size()); }
  const TDBField& Field(int i) const { return fields_.at(static_cast<size_t>(i)); }
  // Index of the new field, or -1 when nothing was added: an unknown type, a string length
  // above kMaxFieldLength, or records that would grow past the limits. Types 1-3 ignore the
  // length; a negative string length counts as 0.
  int AddField(const std::string& name, int type, int32_t length);
  // Removes field i and its bytes from every record.
  void RemoveField(int i);
  int32_t FieldOffset(int i) const { return offsets_.at(static_cast<size_t>(i)); }
  // First field of that name, letters of any case; -1 when none.
  int IndexOfField(std::string_view name) const;
  int32_t RecordSize() const { return recordSize_; }

  // F, then per field: i32 size, name, u8 type.
  void SaveFields(ByteWriter& w) const;
  // Adds the fields of a record; refuses a type or a size that the type does not have.
  void LoadFields(ByteReader& r);
  // Clears, then adds each field of `other` with its name, type and length.
  void CopyFields(const TDBFieldList& other);
  // The same count and, field by field, equal names (case-sensitive), types and sizes.
  bool SameFields(const TDBFieldList& other) const;
  void Clear();

 private:
  void Recompute();

  TDBCustomTable& owner_;
  std::vector<TDBField> fields_;
  std::vector<int32_t> offsets_;
  int32_t recordSize_ = 0;
};

// What Find looks for: the named fields compared with the elements of `values`, by the values'
// element type. Without fields or values every record matches.
struct TableCriteria {
  const TCustomParam* fields = nullptr;
  const TCustomParam* values = nullptr;
  bool ignoreCase = false;
  bool partial = false;
};

// A table: its name, status flag and fields. The base answers as an empty table; TDBTable keeps
// the records.
class TDBCustomTable {
 public:
  TDBCustomTable(std::string name, bool status)
      : fields_(*this), name_(std::move(name)), status_(status) {}
  virtual ~TDBCustomTable() = default;
  TDBCustomTable(const TDBCustomTable&) = delete;
  TDBCustomTable& operator=(const TDBCustomTable&) = delete;

  const std::string& Name() const { return name_; }
  bool IsStatus() const { return status_; }
  const TDBFieldList& Fields() const { return fields_; }
  int AddField(const std::string& name, int type, int32_t length) {
    return fields_.AddField(name, type, length);
  }
  void CopyFields(const TDBCustomTable& other) { fields_.CopyFields(other.fields_); }

  // Written before each table in a block; always 0.
  virtual uint8_t Kind() const { return 0; }
  virtual int32_t RecordCount() const { return 0; }
  virtual int32_t RecNo() const { return -1; }
  // The current record's bytes; empty without a current record.
  virtual std::span<const uint8_t> CurrentRecord() const { return {}; }
  virtual std::span<const uint8_t> RecordAt(int32_t i) const { return {}; }
  // Grows every record by `size` zero bytes before a field joins the list; false when the
  // records would pass the limits.
  virtual bool FieldAdded(uint8_t type, int32_t size) { return true; }
  virtual void FieldRemoved(int i) {}
  // A zero-filled record at the end, made current; false past the limits.
  virtual bool Append() { return false; }
  virtual bool Delete() { return false; }
  virtual bool First() { return false; }
  virtual bool Last() { return false; }
  virtual bool Next() { return false; }
  virtual bool Prior() { return false; }
  // i at least RecordCount: false; negative: no current record; else current := i.
  virtual bool SetRecNo(int32_t i) { return false; }

  // Field f of record r, converted; nothing (or false) when r or f is out of range.
  virtual std::optional<int32_t> GetInt(int32_t r, int f) const { return std::nullopt; }
  virtual bool SetInt(int32_t r, int f, int32_t v) { return false; }
  virtual std::optional<long double> GetFloat(int32_t r, int f) const { return std::nullopt; }
  virtual bool SetFloat(int32_t r, int f, long double v) { return false; }
  virtual std::optional<bool> GetBool(int32_t r, int f) const { return std::nullopt; }
  virtual bool SetBool(int32_t r, int f, bool v) { return false; }
  virtual std::optional<std::string> GetStr(int32_t r, int f) const { return std::nullopt; }
  virtual bool SetStr(int32_t r, int f, const std::string& v) { return false; }

  // The same on the current record and the named field.
  std::optional<int32_t> GetIntByName(std::string_view field) const;
  bool SetIntByName(std::string_view field, int32_t v);
  std::optional<long double> GetFloatByName(std::string_view field) const;
  bool SetFloatByName(std::string_view field, long double v);
  std::optional<bool> GetBoolByName(std::string_view field) const;
  bool SetBoolByName(std::string_view field, bool v);
  std::optional<std::string> GetStrByName(std::string_view field) const;
  bool SetStrByName(std::string_view field, const std::string& v);

  // Appends the indices of the matching records to `list`, in record order.
  virtual void Find(TIntList& list, const TableCriteria& c) const {}
  // Replaces fields and records by tab-separated lines: a header line of fields, then one
  // record per line that is not empty. False without lines or with a bad header.
  virtual bool LoadTsv(const std::vector<std::string>& lines) { return false; }
  virtual void ClearAll() { fields_.Clear(); }
  virtual void ClearRecords() {}
  // The table record of a block.
  virtual void SaveToStream(ByteWriter& w) const {}
  // ClearAll, then reads a table record; throws FormatError when it is damaged.
  virtual void LoadFromStream(ByteReader& r, uint32_t version) {}
  // Orders the records by the named fields; the current index keeps its number.
  virtual bool Sort(const TCustomParam& fields, const TCustomParam& descending) { return false; }

 protected:
  // A table record names its table.
  void SetIdentity(std::string name, bool status) {
    name_ = std::move(name);
    status_ = status;
  }

  TDBFieldList fields_;

 private:
  std::string name_;
  bool status_;
};

class TDBTable : public TDBCustomTable {
 public:
  using TDBCustomTable::TDBCustomTable;

  int32_t RecordCount() const override { return count_; }
  int32_t RecNo() const override { return current_; }
  std::span<const uint8_t> CurrentRecord() const override;
  std::span<const uint8_t> RecordAt(int32_t i) const override;
  bool FieldAdded(uint8_t type, int32_t size) override;
  void FieldRemoved(int i) override;
  bool Append() override;
  bool Delete() override;
  bool First() override;
  bool Last() override;
  bool Next() override;
  bool Prior() override;
  bool SetRecNo(int32_t i) override;

  std::optional<int32_t> GetInt(int32_t r, int f) const override;
  bool SetInt(int32_t r, int f, int32_t v) override;
  std::optional<long double> GetFloat(int32_t r, int f) const override;
  bool SetFloat(int32_t r, int f, long double v) override;
  std::optional<bool> GetBool(int32_t r, int f) const override;
  bool SetBool(int32_t r, int f, bool v) override;
  std::optional<std::string> GetStr(int32_t r, int f) const override;
  bool SetStr(int32_t r, int f, const std::string& v) override;

  void Find(TIntList& list, const TableCriteria& c) const override;
  bool LoadTsv(const std::vector<std::string>& lines) override;
  void ClearAll() override;
  void ClearRecords() override;
  void SaveToStream(ByteWriter& w) const override;
  void LoadFromStream(ByteReader& r, uint32_t version) override;
  bool Sort(const TCustomParam& fields, const TCustomParam& descending) override;

  // The first matching record; -1 when none.
  int32_t FindFirst(const TableCriteria& c) const;
  // Appends copies of the given records (each RecordSize bytes, laid out one after another),
  // the last made current; false and nothing appended past the limits.
  bool AppendRecords(std::span<const uint8_t> records, int32_t count);

 private:
  // Calls `found` with each matching record in order while it returns true.
  void ForEachMatch(const TableCriteria& c, const std::function<bool(int32_t)>& found) const;
  // Whether `records` more records of the current size (or of `recordSize`) stay within the
  // limits.
  bool Fits(int64_t records) const;
  bool Fits(int64_t records, int64_t recordSize) const;
  uint8_t* Cell(int32_t r, int f);
  const uint8_t* Cell(int32_t r, int f) const;
  bool Valid(int32_t r, int f) const;
  std::string_view StrAt(const uint8_t* cell, int f) const;
  void PutStr(int32_t r, int f, std::string_view v);

  // Every record's bytes, one after another.
  Bytes data_;
  int32_t count_ = 0;
  int32_t current_ = -1;
};

// A table block read but not yet given to a manager (a load commits only when every part of the
// save read).
struct TableGroup {
  bool status = false;
  std::vector<std::unique_ptr<TDBTable>> tables;
  // Game blocks: the table that was active.
  std::string activeName;
};

// Every table of the running title, in creation order, and which one is active.
class TDBManager {
 public:
  int Count() const { return static_cast<int>(tables_.size()); }
  const TDBTable& Table(int i) const { return *tables_.at(static_cast<size_t>(i)); }
  TDBTable& Table(int i) { return *tables_.at(static_cast<size_t>(i)); }
  // Letters of any case; -1 when there is none.
  int IndexOfTable(std::string_view name) const;
  TDBTable* ActiveTable();
  const TDBTable* ActiveTable() const;
  int ActiveIndex() const { return active_; }

  // -1 when the name is empty or taken; otherwise the new (active) table's index.
  int CreateTable(const std::string& name, bool status);
  bool SetActive(std::string_view name);
  // The active table stays active by name, unless it is the one deleted.
  bool DeleteTable(std::string_view name);
  // False when no table is active.
  bool DeleteActiveTable();

  // The first record of the named table that matches, and the named field.
  struct Location {
    TDBTable* table;
    int32_t record;
    int field;
  };
  std::optional<Location> LocateField(std::string_view table, const TableCriteria& c,
                                      std::string_view field);
  int32_t DirectGetInt(std::string_view table, const TableCriteria& c, std::string_view field,
                       int32_t def);
  long double DirectGetFloat(std::string_view table, const TableCriteria& c,
                             std::string_view field, long double def);
  bool DirectGetBool(std::string_view table, const TableCriteria& c, std::string_view field,
                     bool def);
  std::string DirectGetStr(std::string_view table, const TableCriteria& c, std::string_view field,
                           const std::string& def);
  bool DirectSetInt(std::string_view table, const TableCriteria& c, std::string_view field,
                    int32_t v);
  bool DirectSetFloat(std::string_view table, const TableCriteria& c, std::string_view field,
                      long double v);
  bool DirectSetBool(std::string_view table, const TableCriteria& c, std::string_view field,
                     bool v);
  bool DirectSetStr(std::string_view table, const TableCriteria& c, std::string_view field,
                    const std::string& v);

  // Replaces the named table's fields and records by the active table's fields and its records
  // at the indices of `list`. False without an active table, without that table, or when it is
  // the active table.
  bool CopyMatches(std::string_view name, const TIntList& list);
  // Appends the named table's records at the indices of `list` to the active table; the fields
  // must be the same. The named table may be the active one.
  bool InsertMatches(std::string_view name, const TIntList& list);

  // The block of the game tables (status false) or of the status tables.
  void SaveTables(ByteWriter& w, bool status) const;
  // Reads a block whole; the manager does not change. Throws FormatError when it is damaged.
  static TableGroup ReadTables(ByteReader& r, bool status);
  // Replaces the tables of the group's kind by the group's. After a game block the table that
  // was active is active again by name; after a status block the last status table read.
  void AdoptTables(TableGroup group);
  // ReadTables, then AdoptTables.
  void LoadTables(ByteReader& r, bool status);

  // Frees the game tables; no table is active.
  void ClearGameTables();
  void Clear();

 private:
  bool DeleteAt(int index);

  std::vector<std::unique_ptr<TDBTable>> tables_;
  int active_ = -1;
};

}  // namespace kova
