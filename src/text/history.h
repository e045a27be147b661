// The text history (one per player) in its two modes, and the read-mark list: which pages of
// which text-insert commands were typed to their end. Both keep text by reference (page name
// and command index), never by copy.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/hash_collection.h"
#include "text/mes_data.h"
#include "text/nxword.h"
#include "text/text_history.h"

namespace kova {

class ByteReader;
class ByteWriter;
class TKovaMes;
class SysVarRegistry;
class SavePart;
struct SceneServices;

// The pages the player's services give (files and page loading); empty hooks without them.
TextPages TextPagesOf(const SceneServices* services);

// The six history integers of the variable store, in this order.
enum HistoryFormatField : size_t {
  kHistFontSize,
  kHistBorder,
  kHistShadow,
  kHistWidth,
  kHistHeight,
  kHistLineSpace,
  kHistFields,
};
using HistoryFormat = std::array<int32_t, kHistFields>;

// One record of the reference-mode history.
struct THistoryOldData {
  std::string name;  // empty: the resolved name of the record before
  int32_t number = 0, pageIndex = 0, width = 0, height = 0;
  bool operator==(const THistoryOldData&) const = default;
};

// Picks the elements of the groups that cover pixels first .. first + count of the history
// strip into `target`; returns the offset of the first picked element's top against `first`
// (zero or negative).
int32_t SelectHistory(const std::vector<TKovaHistData>& groups, int64_t first, int64_t count,
                      TKovaHistData& target);

class TKovaNewHistory {
 public:
  TKovaNewHistory();
  // Where pages come from, and the history integers as the variable store holds them now.
  void SetSources(TextPages pages, std::function<HistoryFormat()> format);

  // The history lays its text out (groups of pixel heights) when its width is positive, else
  // it keeps references to the boxes' pages.
  bool LayoutMode() const { return doc_.settings.width > 0; }
  void Record(const std::string& objectName, int32_t width, int32_t height,
              const std::string& key, const std::string& values, int32_t pageIndex,
              int32_t first, int32_t last, int32_t number);
  void Commit(const std::string& objectName);
  void Clear();
  int32_t EntryCount() const;
  int32_t HistoryCount() const;
  void Show(int32_t first, int32_t count, TKovaMes& box);

  int32_t Capacity() const { return capacity_; }
  void SetCapacity(int32_t c) { capacity_ = c; }
  const std::vector<TKovaHistData>& Groups() const { return groups_; }
  const std::vector<THistoryOldData>& Records() const { return records_; }
  std::string RecordName(size_t i) const;
  bool HasPending() const { return !pending_.key.empty(); }

  void SaveToStream(ByteWriter& w) const;
  // Replaces the history; throws FormatError and leaves it unchanged when the record is damaged.
  void LoadFromStream(ByteReader& r, int version);

 private:
  struct Pending {
    std::string key, object, values;
    int32_t number = 0, first = 0, last = -1, pageIndex = 0, width = 0, height = 0;
  };
  void TakeFormat();
  void CommitLayout();
  void CommitReference();
  bool LoadLastCommand(const TPage& page);
  void AddGroupElement(int32_t height, int32_t first, int32_t last);
  template <typename T>
  void Trim(std::vector<T>& list) const;

  TNxWord doc_;
  std::vector<TKovaHistData> groups_;
  std::vector<THistoryOldData> records_;
  Pending pending_;
  int32_t capacity_ = 0;
  // The command whose text block the document holds, by page name and index: the page it came
  // from may be freed at any time.
  std::string lastPage_;
  int32_t lastNumber_ = -1;
  TextPages pages_;
  std::function<HistoryFormat()> format_;
};

// The read marks of one page name: (command number, page index) pairs.
class TKovaRead : public THashCollectionItem {
 public:
  using THashCollectionItem::THashCollectionItem;
  struct Mark {
    int32_t number = 0, pageIndex = 0;
    bool operator==(const Mark&) const = default;
  };
  std::vector<Mark> marks;
};

class TKovaReadList {
 public:
  bool IsRead(const std::string& key, int32_t number, int32_t pageIndex) const;
  void SetPending(const std::string& objectName, const std::string& key, int32_t pageIndex,
                  int32_t number);
  void CommitPending(const std::string& objectName);
  void Clear();
  int Count() const { return items_.Count(); }
  const TKovaRead& At(int i) const { return items_.At(i); }
  bool HasPending() const { return !pendingKey_.empty(); }
  void SaveToStream(ByteWriter& w) const;
  // Replaces the list; throws FormatError and leaves it unchanged when the record is damaged.
  void LoadFromStream(ByteReader& r, int version);

 private:
  THashCollectionOf<TKovaRead> items_;
  std::string pendingKey_, pendingObject_;
  int32_t pendingNumber_ = 0, pendingPage_ = 0;
};

// The player's history and read marks behind the one interface boxes and commands use.
class TextRecords : public TextHistory {
 public:
  TKovaNewHistory& History() { return history_; }
  TKovaReadList& ReadList() { return read_; }

  void Commit(const std::string& objectName) override { history_.Commit(objectName); }
  void Record(const std::string& objectName, int32_t width, int32_t height,
              const std::string& key, const std::string& values, int32_t pageIndex,
              int32_t first, int32_t last, int32_t number) override {
    history_.Record(objectName, width, height, key, values, pageIndex, first, last, number);
  }
  void SetPending(const std::string& objectName, const std::string& key, int32_t pageIndex,
                  int32_t number) override {
    read_.SetPending(objectName, key, pageIndex, number);
  }
  void CommitPending(const std::string& objectName) override { read_.CommitPending(objectName); }
  bool IsRead(const std::string& key, int32_t number, int32_t pageIndex) const override {
    return read_.IsRead(key, number, pageIndex);
  }
  int32_t HistoryCount() const override { return history_.HistoryCount(); }
  void Show(int32_t first, int32_t count, TKovaMes& box) override {
    history_.Show(first, count, box);
  }
  void ClearHistory() override { history_.Clear(); }
  void ClearRead() override { read_.Clear(); }

 private:
  TKovaNewHistory history_;
  TKovaReadList read_;
};

// @HistoryCount (read only) and @HistoryMaxCount (the capacity) of this history.
void RegisterHistorySysVars(SysVarRegistry& r, TKovaNewHistory& history);

// The history's part of a game save.
std::unique_ptr<SavePart> MakeHistorySavePart(TKovaNewHistory& history);
// The read marks' part of the status data.
std::unique_ptr<SavePart> MakeReadListSavePart(TKovaReadList& list);
// Game saves of version 100 and older carry a read-mark list after the history; it is read and
// dropped (the marks live in the status data since).
std::unique_ptr<SavePart> MakeOldReadMarksPart();

}  // namespace kova
