#include "text/mes_data.h"

#include <algorithm>
#include <optional>

#include "common/bytes.h"
#include "common/cp932.h"
#include "common/error.h"
#include "script/page.h"
#include "text/layout.h"
#include "text/nxword.h"
#include "text/text_lines.h"

namespace kova {
namespace {

// From this data version an element carries its variable values.
constexpr int kElementValuesVersion = 124;
// From this data version the message data carries its element group.
constexpr int kElementGroupVersion = 113;

// Every element and reference takes at least this many bytes, so counts are checked before
// anything is allocated.
constexpr size_t kMinElementBytes = 4 + 4 * 4;
constexpr size_t kMinReferenceBytes = 4 + 4 * 4;

int32_t SatAdd(int32_t a, int64_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
}

// The glyph index range of typing positions first..last (-1: to the end) of a document loaded
// from a text block, where a position is a glyph's index.
int LastIndex(const TNxWord& doc, int32_t last) {
  return last < 0 ? doc.Count() - 1 : std::min(last, doc.Count() - 1);
}

// Moves every row of `from` into `to`, shifted down by dy; the bottom of the last row moved.
std::optional<int32_t> MoveRows(TWdPage& from, TWdPage& to, int32_t dy) {
  std::optional<int32_t> bottom;
  while (from.RowCount() > 0) {
    std::unique_ptr<TWdRow> row = from.ReleaseRow(0);
    row->y = SatAdd(row->y, dy);
    bottom = SatAdd(row->y, row->height);
    to.AdoptRow(std::move(row));
  }
  return bottom;
}

// Appends a stacked-up page to pages and lays `part` out below the rows already in it.
class Stacker {
 public:
  Stacker(TNxWord& doc, std::vector<std::unique_ptr<TWdPage>>& pages, int32_t y)
      : doc_(doc), y_(y) {
    pages.push_back(std::make_unique<TWdPage>(&doc));
    combined_ = pages.back().get();
  }
  // Lays glyphs from `first` to the end out and moves the rows of scratch page `pageIndex` in;
  // the bottom of the last row moved, or none when that page does not exist.
  std::optional<int32_t> Add(int first, size_t pageIndex) {
    std::vector<std::unique_ptr<TWdPage>> scratch;
    LayoutGlyphs(doc_, scratch, first, doc_.Count() - 1);
    std::optional<int32_t> bottom;
    if (pageIndex < scratch.size()) bottom = MoveRows(*scratch[pageIndex], *combined_, y_);
    return bottom;
  }
  int32_t Y() const { return y_; }
  void SetY(int32_t y) {
    y_ = y;
    combined_->height = std::max(combined_->height, y);
  }

 private:
  TNxWord& doc_;
  TWdPage* combined_;
  int32_t y_;
};

}  // namespace

std::unique_ptr<TPage> TextPages::Load(const std::string& name) const {
  if (!load) return nullptr;
  try {
    return load(name);
  } catch (const Error&) {
    return nullptr;  // a page that cannot be read shows nothing
  }
}

const TCommand* TextInsAt(const TPage& page, int32_t number) {
  if (number < 0 || number >= page.Count()) return nullptr;
  const TCommand& c = page.At(number);
  return c.GetCode() == kCmdTextIns ? &c : nullptr;
}

std::unique_ptr<TNxWord> TextBlockDocument(const TPage& page, int32_t number) {
  const TCommand* c = TextInsAt(page, number);
  if (!c) return nullptr;
  const auto* block = std::get_if<Bytes>(&c->Field(TextInsFields::kText));
  auto doc = std::make_unique<TNxWord>();
  if (!block || block->empty()) return doc;
  ByteReader r(*block, page.Name());
  try {
    doc->LoadFromStream(r);
  } catch (const FormatError&) {
    doc->Clear();  // the page loaded, so this is a block a damaged page carried: show nothing
  }
  return doc;
}

// ---- Document cache ----

TMesDataCacheList::TMesDataCacheList() = default;
TMesDataCacheList::~TMesDataCacheList() = default;
TMesDataCacheList::TMesDataCacheList(const TMesDataCacheList&) {}
TMesDataCacheList& TMesDataCacheList::operator=(const TMesDataCacheList&) {
  pages_.clear();
  return *this;
}

void TMesDataCacheList::Clear() {
  pages_.clear();
}

const TNxWord* TMesDataCacheList::Lookup(const TextPages& source, const std::string& name,
                                         int32_t number) {
  auto it = std::find_if(pages_.begin(), pages_.end(), [&](const Page& p) {
    return cp932::EqualNoCase(p.page->Name(), name);
  });
  if (it != pages_.end()) {
    pages_.splice(pages_.begin(), pages_, it);
  } else {
    std::unique_ptr<TPage> loaded = source.Load(name);
    if (!loaded) return nullptr;
    pages_.push_front(Page{std::move(loaded), {}});
    while (pages_.size() > kMaxPages) pages_.pop_back();
  }
  Page& page = pages_.front();
  auto w = std::find_if(page.words.begin(), page.words.end(),
                        [number](const Word& x) { return x.number == number; });
  if (w != page.words.end()) {
    page.words.splice(page.words.begin(), page.words, w);
    return page.words.front().doc.get();
  }
  std::unique_ptr<TNxWord> doc = TextBlockDocument(*page.page, number);
  if (!doc) return nullptr;
  page.words.push_front(Word{number, std::move(doc)});
  while (page.words.size() > kMaxDocuments) page.words.pop_back();
  return page.words.front().doc.get();
}

std::vector<std::string> TMesDataCacheList::PageNames() const {
  std::vector<std::string> names;
  for (const Page& p : pages_) names.push_back(p.page->Name());
  return names;
}

std::vector<int32_t> TMesDataCacheList::Numbers(const std::string& name) const {
  std::vector<int32_t> numbers;
  for (const Page& p : pages_)
    if (cp932::EqualNoCase(p.page->Name(), name))
      for (const Word& w : p.words) numbers.push_back(w.number);
  return numbers;
}

// ---- Elements ----

void TKovaHistData::AddElement(const std::string& name, int32_t number, const std::string& values,
                               int32_t height, int32_t first, int32_t last) {
  const bool same = !elements.empty() && cp932::EqualNoCase(name, ResolvedName(elements.size() - 1));
  elements.push_back({same ? std::string() : name, number, first, last, height, values});
  total += height;
}

std::string TKovaHistData::ResolvedName(size_t i) const {
  for (size_t k = std::min(i + 1, elements.size()); k-- > 0;)
    if (!elements[k].name.empty()) return elements[k].name;
  return {};
}

void TKovaHistData::Clear() {
  elements.clear();
  total = 0;
}

void TKovaHistData::SaveToStream(ByteWriter& w) const {
  w.U32(static_cast<uint32_t>(elements.size()));
  for (const Element& e : elements) {
    w.LpString(e.name);
    w.I32(e.number);
    w.I32(e.first);
    w.I32(e.last);
    w.I32(e.height);
    w.LpString(e.values);
  }
  w.I32(total);
}

void TKovaHistData::LoadFromStream(ByteReader& r, int version) {
  const uint32_t n = r.Count(r.U32(), kMinElementBytes, "history elements");
  std::vector<Element> loaded(n);
  for (Element& e : loaded) {
    e.name = r.LpString();
    e.number = r.I32();
    e.first = r.I32();
    e.last = r.I32();
    e.height = r.I32();
    if (version >= kElementValuesVersion) e.values = r.LpString();
  }
  total = r.I32();
  elements = std::move(loaded);
}

// ---- Building pages ----

void TKovaNewMesData::BuildPages(TNxWord& doc, std::vector<std::unique_ptr<TWdPage>>& pages,
                                 bool useRowHeights, int32_t offset, const TextPages& source) {
  const auto& els = elements.elements;
  if (els.size() == 1 && elements.total == 0) {
    // One text block, as a text insert leaves it.
    const TKovaHistData::Element& e = els.front();
    doc.Clear();
    if (!source.Exists(e.name)) return;
    const TNxWord* block = cache.Lookup(source, e.name, e.number);
    if (!block) return;
    doc.CopyFrom(*block, e.first, LastIndex(*block, e.last));
    doc.values = SplitTextLines(e.values);
    doc.ExpandVars();
    LayoutGlyphs(doc, pages, 0, doc.Count() - 1);
    return;
  }
  if (!els.empty()) {
    // History shown in layout mode: the elements one below the other, from the offset.
    doc.Clear();
    Stacker stack(doc, pages, offset);
    for (size_t i = 0; i < els.size(); ++i) {
      const std::string name = elements.ResolvedName(i);
      if (!source.Exists(name)) break;
      const TNxWord* block = cache.Lookup(source, name, els[i].number);
      if (!block) continue;
      const int c = doc.Count();
      doc.CopyFrom(*block, els[i].first, LastIndex(*block, els[i].last));
      doc.values = SplitTextLines(els[i].values);
      doc.ExpandVars(c, doc.Count() - 1);
      if (auto bottom = stack.Add(c, 0))
        stack.SetY(SatAdd(*bottom, doc.settings.lineSpacing));
    }
    return;
  }
  // References (history shown in reference mode), each laid out in its box's size.
  doc.Clear();
  const int32_t width = doc.settings.width, height = doc.settings.height;
  const auto takeSize = [&doc](const Reference& ref) {
    doc.settings.width = ref.width;
    doc.settings.height = ref.height;
  };
  if (references.size() == 1 && references.front().pageIndex < 0) {
    const Reference& ref = references.front();
    const TNxWord* block = source.Exists(ref.name) ? cache.Lookup(source, ref.name, ref.number)
                                                   : nullptr;
    if (block) {
      doc.CopyFrom(*block, 0, block->Count() - 1);
      takeSize(ref);
      doc.ExpandVars();
      LayoutGlyphs(doc, pages, 0, doc.Count() - 1);
    }
  } else if (!references.empty()) {
    Stacker stack(doc, pages, 0);
    for (const Reference& ref : references) {
      if (!source.Exists(ref.name)) break;
      const TNxWord* block = cache.Lookup(source, ref.name, ref.number);
      if (!block) continue;
      const int c = doc.Count();
      doc.CopyFrom(*block, 0, block->Count() - 1);
      takeSize(ref);
      doc.ExpandVars(c, doc.Count() - 1);
      // Hardened: a reference whose page index the text no longer has adds nothing, because
      // the page it named is gone from the changed text.
      const std::optional<int32_t> bottom =
          ref.pageIndex >= 0 ? stack.Add(c, static_cast<size_t>(ref.pageIndex)) : std::nullopt;
      if (useRowHeights)
        stack.SetY(bottom ? SatAdd(*bottom, doc.settings.lineSpacing) : stack.Y());
      else
        stack.SetY(SatAdd(stack.Y(), ref.height));
    }
  }
  doc.settings.width = width;
  doc.settings.height = height;
}

void TKovaNewMesData::SaveToStream(ByteWriter& w) const {
  w.U32(static_cast<uint32_t>(references.size()));
  for (const Reference& ref : references) w.LpString(ref.name);
  for (const Reference& ref : references) w.I32(ref.number);
  for (const Reference& ref : references) w.I32(ref.pageIndex);
  for (const Reference& ref : references) {
    w.I32(ref.width);
    w.I32(ref.height);
  }
  elements.SaveToStream(w);
}

void TKovaNewMesData::LoadFromStream(ByteReader& r, int version) {
  const uint32_t n = r.Count(r.U32(), kMinReferenceBytes, "text references");
  std::vector<Reference> refs(n);
  for (Reference& ref : refs) ref.name = r.LpString();
  for (Reference& ref : refs) ref.number = r.I32();
  for (Reference& ref : refs) ref.pageIndex = r.I32();
  for (Reference& ref : refs) {
    ref.width = r.I32();
    ref.height = r.I32();
  }
  TKovaHistData group;
  if (version >= kElementGroupVersion) group.LoadFromStream(r, version);
  references = std::move(refs);
  elements = std::move(group);
}

}  // namespace kova
