// A message box's message data: the text blocks it shows, referenced by script page name and
// command index, and the element group of history ranges it shows. Stored with the box.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kova {

class ByteReader;
class ByteWriter;

// A group of history elements: ranges of text blocks, each with its height and values.
struct TKovaHistData {
  struct Element {
    std::string name;  // empty: the resolved name of the element before
    int32_t number = 0, first = 0, last = -1, height = 0;
    std::string values;  // name=value lines
    bool operator==(const Element&) const = default;
  };
  std::vector<Element> elements;
  int32_t total = 0;

  // Stores an empty name when it equals the last element's resolved name (any case).
  void AddElement(const std::string& name, int32_t number, const std::string& values,
                  int32_t height, int32_t first, int32_t last);
  // The name of the nearest element at or before i that has one.
  std::string ResolvedName(size_t i) const;
  void Clear();
  void SaveToStream(ByteWriter& w) const;
  void LoadFromStream(ByteReader& r, int version);
  bool operator==(const TKovaHistData&) const = default;
};

struct TKovaNewMesData {
  struct Reference {
    std::string name;
    int32_t number = 0, pageIndex = 0, width = 0, height = 0;
    bool operator==(const Reference&) const = default;
  };
  std::vector<Reference> references;
  TKovaHistData elements;

  bool IsEmpty() const { return references.empty() && elements.elements.empty(); }
  void AddReference(Reference r) { references.push_back(std::move(r)); }
  void ClearReferences() { references.clear(); }
  void SaveToStream(ByteWriter& w) const;
  void LoadFromStream(ByteReader& r, int version);
  bool operator==(const TKovaNewMesData&) const = default;
};

}  // namespace kova
