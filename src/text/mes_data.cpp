#include "text/mes_data.h"

#include "common/bytes.h"
#include "common/cp932.h"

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

}  // namespace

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
