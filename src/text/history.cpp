/*
 * Keeps a player's text history in one of two modes, chosen by the history width in the document
 * settings. In reference mode it stores (page name, command number, page index, box size) records.
 * In layout mode it copies the command's text block into a document, expands its variables, lays
 * it out, and stores the pixel height of each laid-out page as elements in groups. Record keeps
 * one pending entry, and Commit with the same object name turns it into a record or into group
 * elements; Show fills a message box from whichever store the mode uses. The read list follows the
 * same pending-then-commit pattern for (number, page index) marks, and both types parse a saved
 * stream fully into locals before they replace any state.
 */
#include "text/history.h"

#include <algorithm>
#include <limits>

#include "common/bytes.h"
#include "common/cp932.h"
#include "common/saturate.h"
#include "common/title_files.h"
#include "expr/params.h"
#include "expr/sysvars.h"
#include "script/save_parts.h"
#include "scene/services.h"
#include "script/page.h"
#include "text/layout.h"
#include "text/message_box.h"
#include "text/text_lines.h"

namespace kova {
namespace {

// Versions of the history record that change its form.
constexpr int kOldHistoryVersion = 112;    // up to here: a leading string, records by column
constexpr int kValuesVersion = 123;        // above: the pending values
constexpr int kReadListVersion = 100;      // below: the read-mark list is not in the status data

// Least bytes one stored item takes, so counts are checked before anything is allocated.
constexpr size_t kRecordBytes = 4 + 4 * 4;
constexpr size_t kGroupBytes = 4 + 4;
constexpr size_t kReadItemBytes = 4 + 4;
constexpr size_t kMarkBytes = 4 + 4;

// A negative `last` means through the document's end; anything else is clamped to the last index.
// With 10 items, -1 gives 9 and 15 gives 9; on an empty document the result is -1.
int LastIndexOf(const TNxWord& doc, int32_t last) {
  return last < 0 ? doc.Count() - 1 : std::min(last, doc.Count() - 1);
}

// The typing positions of a laid-out page's first and last stored glyph.
std::pair<int32_t, int32_t> PageRange(const TNxWord& doc, const TWdPage& page, int32_t fallback) {
  // Glyphs with a negative Index are skipped. If none remain, both ends are `fallback`.
  int32_t first = -1, last = fallback;
  for (int r = 0; r < page.RowCount(); ++r)
    for (const TWdGlyph* g : page.Row(r)->Children()) {
      if (g->Index() < 0) continue;
      const int32_t units = doc.IndexToUnits(g);
      if (first < 0) first = units;
      last = units;
    }
  return {first < 0 ? fallback : first, last};
}

}  // namespace

// A null `services` gives all-empty hooks, and `exists` is set only when a file source is present.
TextPages TextPagesOf(const SceneServices* services) {
  TextPages pages;
  if (!services) return pages;
  if (TitleFiles* files = services->files)
    pages.exists = [files](const std::string& name) { return files->FileExists(name); };
  pages.load = services->loadPage;
  pages.loaded = services->loadedPage;
  return pages;
}

// ---- Selecting a range of the layout-mode history ----

int32_t SelectHistory(const std::vector<TKovaHistData>& groups, int64_t first, int64_t count,
                      TKovaHistData& target) {
  // The target is emptied first, so an early return leaves it empty with offset 0.
  target.Clear();
  int64_t acc = 0;
  size_t g = 0;
  while (g < groups.size() && acc + groups[g].total <= first) acc += groups[g++].total;
  // When `first` lies past the strip's end or lands in an empty group, nothing is selected.
  if (g == groups.size() || groups[g].elements.empty()) return 0;
  const auto& startEls = groups[g].elements;
  int64_t top = acc;
  size_t e = 0;
  while (e + 1 < startEls.size() && top + startEls[e].height <= first) top += startEls[e++].height;
  const int32_t offset = Sat32(top - first);

  const int64_t end = first + count;
  size_t endG = g;
  int64_t groupTop = acc;
  // Finds the group holding `end`, stopping at the last group when `end` runs past the strip.
  while (groupTop + groups[endG].total < end && endG + 1 < groups.size()) {
    groupTop += groups[endG].total;
    ++endG;
  }
  const auto& endEls = groups[endG].elements;
  // Defaults to the group's last element when `end` lies below every element of the end group.
  size_t endE = endEls.empty() ? 0 : endEls.size() - 1;
  int64_t bottom = groupTop;
  for (size_t k = 0; k < endEls.size(); ++k) {
    bottom += endEls[k].height;
    if (bottom >= end) {
      endE = k;
      break;
    }
  }
  // Within one group the end element may not come before the start element, or the copy loop would
  // pick nothing.
  if (endG == g) endE = std::max(endE, e);

  for (size_t gi = g; gi <= endG; ++gi) {
    const TKovaHistData& group = groups[gi];
    if (group.elements.empty()) continue;
    const size_t from = gi == g ? e : 0;
    const size_t to = gi == endG ? std::min(endE, group.elements.size() - 1) : group.elements.size() - 1;
    for (size_t k = from; k <= to; ++k) {
      const TKovaHistData::Element& el = group.elements[k];
      target.AddElement(group.ResolvedName(k), el.number, el.values, el.height, el.first, el.last);
    }
  }
  return offset;
}

// ---- History ----

TKovaNewHistory::TKovaNewHistory() {
  // A zero width puts the history in reference mode until TakeFormat reads a positive width.
  doc_.settings.width = 0;
}

void TKovaNewHistory::SetSources(TextPages pages, std::function<HistoryFormat()> format) {
  pages_ = std::move(pages);
  format_ = std::move(format);
}

// Without a format hook the settings keep their current values.
void TKovaNewHistory::TakeFormat() {
  if (!format_) return;
  const HistoryFormat f = format_();
  NxWordSettings& s = doc_.settings;
  s.fontSize = f[kHistFontSize];
  s.borderWidth = f[kHistBorder];
  s.shadowOffset = f[kHistShadow];
  s.width = f[kHistWidth];
  s.height = f[kHistHeight];
  s.lineSpacing = f[kHistLineSpace];
}

void TKovaNewHistory::Record(const std::string& objectName, int32_t width, int32_t height,
                             const std::string& key, const std::string& values,
                             int32_t pageIndex, int32_t first, int32_t last, int32_t number) {
  // Overwrites any earlier pending entry that was never committed.
  pending_.key = key;
  pending_.number = number;
  pending_.first = first;
  pending_.last = last;
  pending_.object = objectName;
  pending_.values = values;
  // Hardened: the box's size and page index are stored with every record, not only when the
  // history font size is 0, because reference mode (chosen by the width) needs them.
  pending_.width = width;
  pending_.height = height;
  pending_.pageIndex = pageIndex;
  // The format is read only while no layout group exists, so the settings used to measure stored
  // groups do not change under them.
  if (groups_.empty()) TakeFormat();
}

void TKovaNewHistory::Commit(const std::string& objectName) {
  // Only the object that recorded the entry can commit it; commits from other boxes and repeat
  // commits are ignored.
  if (pending_.key.empty() || objectName != pending_.object) return;
  if (LayoutMode())
    CommitLayout();
  else
    CommitReference();
}

template <typename T>
void TKovaNewHistory::Trim(std::vector<T>& list) const {
  // A capacity of zero or less means no limit. Otherwise only the newest `capacity_` entries are
  // kept: with capacity 3 and 5 entries, the first 2 are erased.
  if (capacity_ <= 0 || list.size() <= static_cast<size_t>(capacity_)) return;
  list.erase(list.begin(), list.end() - capacity_);
}

void TKovaNewHistory::CommitReference() {
  THistoryOldData rec{pending_.key, pending_.number, pending_.pageIndex, pending_.width,
                      pending_.height};
  // A name equal (case-insensitive, CP932) to the previous record's resolved name is stored empty,
  // so a run of records from one page stores the name once.
  if (!records_.empty() && cp932::EqualNoCase(rec.name, RecordName(records_.size() - 1)))
    rec.name.clear();
  records_.push_back(std::move(rec));
  if (capacity_ > 0 && records_.size() > static_cast<size_t>(capacity_)) {
    // Hardened: the first record kept takes the name it resolved to, because the records that
    // gave it its name are freed.
    const size_t drop = records_.size() - static_cast<size_t>(capacity_);
    // With capacity 2 and records [A, "", ""], drop is 1: record 1 becomes A before the erase,
    // leaving [A, ""].
    records_[drop].name = RecordName(drop);
    Trim(records_);
  }
  pending_.key.clear();
}

bool TKovaNewHistory::LoadLastCommand(const TPage& page) {
  // The document already holds this command's block, so reloading it is skipped.
  if (cp932::EqualNoCase(lastPage_, pending_.key) && lastNumber_ == pending_.number) return true;
  std::unique_ptr<TNxWord> block = TextBlockDocument(page, pending_.number);
  // A missing block returns false and leaves the document and the cache keys as they were.
  if (!block) return false;
  doc_.Clear();
  doc_.CopyFrom(*block, 0, block->Count() - 1);
  lastPage_ = pending_.key;
  lastNumber_ = pending_.number;
  return true;
}

void TKovaNewHistory::AddGroupElement(int32_t height, int32_t first, int32_t last) {
  const int64_t historyHeight = doc_.settings.height;
  // A new group starts when none exists or when this height would push the group past the history
  // height. With height 480, a group total of 400 and an element of 100, a new group is opened; an
  // element taller than the history height still gets a group of its own.
  if (groups_.empty() || historyHeight < int64_t{height} + groups_.back().total)
    groups_.emplace_back();
  groups_.back().AddElement(pending_.key, pending_.number, pending_.values, height, first, last);
}

void TKovaNewHistory::CommitLayout() {
  // A page name with no file is dropped rather than kept waiting.
  if (!pages_.Exists(pending_.key)) {
    pending_.key.clear();
    return;
  }
  // An already loaded page is preferred; otherwise one is loaded into `temporary`, which is freed
  // when this method returns.
  const TPage* page = pages_.loaded ? pages_.loaded(pending_.key) : nullptr;
  std::unique_ptr<TPage> temporary;
  if (!page) {
    temporary = pages_.Load(pending_.key);
    page = temporary.get();
  }
  // A missing command keeps the record waiting.
  if (!page || !TextInsAt(*page, pending_.number) || !LoadLastCommand(*page)) return;

  // The first index is clamped into the document, or to 0 when the document is empty.
  const int first = std::clamp(pending_.first, 0, std::max(doc_.Count() - 1, 0));
  // The count before expansion measures how many items ExpandVars adds.
  const int before = doc_.Count();
  int last = LastIndexOf(doc_, pending_.last);
  doc_.values = SplitTextLines(pending_.values);
  if (first <= last) doc_.ExpandVars(first, last);
  // Shifts the end by the growth: with last 9, 20 items before and 26 after, last becomes 15.
  last += doc_.Count() - before;
  {
    // The laid-out pages are needed only for their heights and glyph ranges, and are freed at the
    // end of this scope.
    std::vector<std::unique_ptr<TWdPage>> scratch;
    if (first <= last) LayoutGlyphs(doc_, scratch, first, last);
    for (const auto& p : scratch) {
      // Each element's height includes one line spacing, saturated to 32 bits.
      const int32_t h = Sat32(int64_t{p->height} + doc_.settings.lineSpacing);
      const auto [e, g] = PageRange(doc_, *p, pending_.first);
      AddGroupElement(h, e, g);
    }
  }
  // In layout mode the capacity counts groups, not elements.
  Trim(groups_);
  // Collapsing returns the cached document to its unexpanded form, because LoadLastCommand may
  // reuse it for the next commit of the same command with other values.
  if (first <= last) doc_.CollapseVars(first, last);
  pending_.key.clear();
}

void TKovaNewHistory::Clear() {
  groups_.clear();
  records_.clear();
  pending_.key.clear();
  pending_.values.clear();
  doc_.Clear();
  lastPage_.clear();
  // -1 invalidates the cached command, so the next layout commit reloads its block. The capacity
  // and the format settings are kept.
  lastNumber_ = -1;
}

int32_t TKovaNewHistory::EntryCount() const {
  // Counts groups in layout mode and records in reference mode.
  return static_cast<int32_t>(LayoutMode() ? groups_.size() : records_.size());
}

int32_t TKovaNewHistory::HistoryCount() const {
  // In layout mode the count is the strip's total pixel height, saturated to 32 bits.
  if (!LayoutMode()) return static_cast<int32_t>(records_.size());
  int64_t sum = 0;
  for (const TKovaHistData& g : groups_) sum += g.total;
  return Sat32(sum);
}

std::string TKovaNewHistory::RecordName(size_t i) const {
  // Walks back from record i, or from the last record when i is past the end, to the nearest
  // non-empty name. It returns empty when there is none.
  for (size_t k = std::min(i + 1, records_.size()); k-- > 0;)
    if (!records_[k].name.empty()) return records_[k].name;
  return {};
}

void TKovaNewHistory::Show(int32_t first, int32_t count, TKovaMes& box) {
  box.SetReadState(TKovaMes::kShowingHistory);
  TKovaNewMesData& data = box.MessageData();
  // Hardened: both the references and the element group are cleared, because whichever is
  // left from the text shown before would be laid out instead of the history.
  data.ClearReferences();
  data.elements.Clear();
  if (LayoutMode()) {
    box.SetLayoutOffset(SelectHistory(groups_, first, count, data.elements));
  } else {
    // In reference mode, first and count are record indices and are clamped to [0, EntryCount). In
    // layout mode they are pixels along the strip.
    const int64_t from = std::max<int64_t>(first, 0);
    const int64_t to = std::min<int64_t>(int64_t{first} + count, EntryCount());
    for (int64_t k = from; k < to; ++k) {
      const THistoryOldData& r = records_[static_cast<size_t>(k)];
      data.AddReference({RecordName(static_cast<size_t>(k)), r.number, r.pageIndex, r.width,
                         r.height});
    }
  }
  // The box is rebuilt from the new data before it goes to its first page.
  box.RebuildFromMessageData();
  box.GoToPage(0);
}

void TKovaNewHistory::SaveToStream(ByteWriter& w) const {
  // The field order must match the new-format branch of LoadFromStream, with the pending values
  // written last.
  w.U32(static_cast<uint32_t>(records_.size()));
  for (const THistoryOldData& r : records_) {
    w.LpString(r.name);
    w.I32(r.number);
    w.I32(r.pageIndex);
    w.I32(r.width);
    w.I32(r.height);
  }
  w.LpString(pending_.key);
  w.I32(pending_.number);
  w.I32(pending_.pageIndex);
  w.I32(pending_.width);
  w.I32(pending_.height);
  w.LpString(pending_.object);
  w.I32(capacity_);
  const NxWordSettings& s = doc_.settings;
  for (int32_t v : {s.fontSize, s.borderWidth, s.shadowOffset, s.width, s.height, s.lineSpacing})
    w.I32(v);
  w.I32(pending_.first);
  w.I32(pending_.last);
  w.U32(static_cast<uint32_t>(groups_.size()));
  for (const TKovaHistData& g : groups_) g.SaveToStream(w);
  w.LpString(pending_.values);
}

void TKovaNewHistory::LoadFromStream(ByteReader& r, int version) {
  // Version 112 and older start with a string that is skipped, store records column by column, and
  // carry no capacity, format, range or groups. The zero format they leave gives width 0, so the
  // history loads in reference mode.
  const bool old = version <= kOldHistoryVersion;
  if (old) r.LpString();
  // Count rejects a count that the remaining bytes could not hold at the least size per record,
  // before the vector is allocated.
  const uint32_t n = r.Count(r.U32(), kRecordBytes, "history records");
  std::vector<THistoryOldData> records(n);
  if (old) {
    for (auto& rec : records) rec.name = r.LpString();
    for (auto& rec : records) rec.number = r.I32();
    for (auto& rec : records) rec.pageIndex = r.I32();
    for (auto& rec : records) {
      rec.width = r.I32();
      rec.height = r.I32();
    }
  } else {
    for (auto& rec : records) {
      rec.name = r.LpString();
      rec.number = r.I32();
      rec.pageIndex = r.I32();
      rec.width = r.I32();
      rec.height = r.I32();
    }
  }
  Pending pending;
  pending.key = r.LpString();
  pending.number = r.I32();
  pending.pageIndex = r.I32();
  pending.width = r.I32();
  pending.height = r.I32();
  pending.object = r.LpString();
  int32_t capacity = 0;
  HistoryFormat format{};
  std::vector<TKovaHistData> groups;
  if (!old) {
    capacity = r.I32();
    for (int32_t& v : format) v = r.I32();
    pending.first = r.I32();
    pending.last = r.I32();
    const uint32_t g = r.Count(r.U32(), kGroupBytes, "history groups");
    groups.resize(g);
    for (TKovaHistData& group : groups) group.LoadFromStream(r, version);
  }
  if (version > kValuesVersion) pending.values = r.LpString();

  // State is replaced only after every field has been read, so a throw while parsing leaves the
  // history untouched.
  Clear();
  records_ = std::move(records);
  groups_ = std::move(groups);
  pending_ = std::move(pending);
  capacity_ = capacity;
  // The saved format is applied directly; the format hook is not consulted.
  NxWordSettings& s = doc_.settings;
  s.fontSize = format[kHistFontSize];
  s.borderWidth = format[kHistBorder];
  s.shadowOffset = format[kHistShadow];
  s.width = format[kHistWidth];
  s.height = format[kHistHeight];
  s.lineSpacing = format[kHistLineSpace];
}

// ---- Read marks ----

bool TKovaReadList::IsRead(const std::string& key, int32_t number, int32_t pageIndex) const {
  // An empty key is never read and is not looked up.
  const TKovaRead* item = key.empty() ? nullptr : items_.Find(key);
  if (!item) return false;
  const TKovaRead::Mark m{number, pageIndex};
  return std::find(item->marks.begin(), item->marks.end(), m) != item->marks.end();
}

void TKovaReadList::SetPending(const std::string& objectName, const std::string& key,
                               int32_t pageIndex, int32_t number) {
  pendingObject_ = objectName;
  pendingKey_ = key;
  pendingPage_ = pageIndex;
  pendingNumber_ = number;
}

void TKovaReadList::CommitPending(const std::string& objectName) {
  // Only the object that set the pending mark can commit it.
  if (pendingKey_.empty() || pendingObject_ != objectName) return;
  TKovaRead* item = items_.Find(pendingKey_);
  // The first mark for a page name creates its item.
  if (!item) item = &items_.Add(std::make_unique<TKovaRead>(pendingKey_));
  const TKovaRead::Mark m{pendingNumber_, pendingPage_};
  // A mark that is already present is not added again.
  if (std::find(item->marks.begin(), item->marks.end(), m) == item->marks.end())
    item->marks.push_back(m);
  pendingKey_.clear();
}

void TKovaReadList::Clear() {
  items_.Clear();
  pendingKey_.clear();
  pendingObject_.clear();
  pendingNumber_ = pendingPage_ = 0;
}

void TKovaReadList::SaveToStream(ByteWriter& w) const {
  w.U32(static_cast<uint32_t>(items_.Count()));
  for (int i = 0; i < items_.Count(); ++i) {
    const TKovaRead& item = items_.At(i);
    w.LpString(item.Name());
    w.U32(static_cast<uint32_t>(item.marks.size()));
    // Each item's marks are written as a column of numbers followed by a column of page indices,
    // and LoadFromStream reads them back in that order.
    for (const TKovaRead::Mark& m : item.marks) w.I32(m.number);
    for (const TKovaRead::Mark& m : item.marks) w.I32(m.pageIndex);
  }
  w.LpString(pendingKey_);
  w.I32(pendingNumber_);
  w.I32(pendingPage_);
  w.LpString(pendingObject_);
}

void TKovaReadList::LoadFromStream(ByteReader& r, int version) {
  // Versions below this carry no list here, so the marks start empty.
  if (version < kReadListVersion) {
    Clear();
    return;
  }
  const uint32_t n = r.Count(r.U32(), kReadItemBytes, "read marks");
  std::vector<std::unique_ptr<TKovaRead>> items;
  items.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    auto item = std::make_unique<TKovaRead>(r.LpString());
    const uint32_t m = r.Count(r.U32(), kMarkBytes, "read mark pairs");
    item->marks.resize(m);
    for (TKovaRead::Mark& mark : item->marks) mark.number = r.I32();
    for (TKovaRead::Mark& mark : item->marks) mark.pageIndex = r.I32();
    items.push_back(std::move(item));
  }
  std::string key = r.LpString();
  const int32_t number = r.I32(), page = r.I32();
  std::string object = r.LpString();
  // The list is replaced only after the whole record has parsed.
  Clear();
  for (auto& item : items) items_.Add(std::move(item));
  pendingKey_ = std::move(key);
  pendingNumber_ = number;
  pendingPage_ = page;
  pendingObject_ = std::move(object);
}

// ---- The player's hooks ----

void RegisterHistorySysVars(SysVarRegistry& r, TKovaNewHistory& history) {
  // The count is read-only. The max count reads and writes the capacity, and a new capacity trims
  // nothing until the next commit.
  r.Register(kSysHistoryCount, SysVarSource::Int([&history] { return history.HistoryCount(); }));
  r.Register(kSysHistoryMaxCount,
             SysVarSource::Int([&history] { return history.Capacity(); },
                               [&history](int32_t v) { history.SetCapacity(v); }));
}

std::unique_ptr<SavePart> MakeHistorySavePart(TKovaNewHistory& history) {
  return MakeReplayPart({.name = "history",
                         .present = {},
                         .write = [&history](ByteWriter& w) { history.SaveToStream(w); },
                         .check =
                             [](ByteReader& r, int version) {
                               // The check parses into a throwaway history, so a damaged record
                               // throws before apply touches the live one.
                               TKovaNewHistory check;
                               check.LoadFromStream(r, version);
                             },
                         .apply = [&history](ByteReader& r, int version) {
                           history.LoadFromStream(r, version);
                         }});
}

std::unique_ptr<SavePart> MakeReadListSavePart(TKovaReadList& list) {
  return MakeReplayPart({.name = "read marks",
                         .present = {},
                         .write = [&list](ByteWriter& w) { list.SaveToStream(w); },
                         .check =
                             [](ByteReader& r, int version) {
                               // The check parses into a throwaway list, so a damaged record
                               // throws before apply touches the live one.
                               TKovaReadList check;
                               check.LoadFromStream(r, version);
                             },
                         .apply = [&list](ByteReader& r, int version) {
                           list.LoadFromStream(r, version);
                         }});
}

std::unique_ptr<SavePart> MakeOldReadMarksPart() {
  // This part is present only in saves of version 100 and below, and nothing is written for it.
  // The check parses it into a throwaway list and apply does nothing, so those marks are never
  // kept.
  return MakeReplayPart({.name = "old read marks",
                         .present = [](int version) { return version <= 100; },
                         .write = [](ByteWriter&) {},
                         .check =
                             [](ByteReader& r, int version) {
                               TKovaReadList discarded;
                               discarded.LoadFromStream(r, version);
                             },
                         .apply = [](ByteReader&, int) {}});
}

}  // namespace kova
