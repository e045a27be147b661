// A message box's message data: the text blocks it shows, referenced by script page name and
// command index, and the element group of history ranges it shows. Stored with the box.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace kova {

class ByteReader;
class ByteWriter;
class TNxWord;
class TPage;
class TWdPage;
class TCommand;

// Where message data finds the script pages its references name. The text layer cannot see the
// player, so the player fills these: whether a file of the title exists, and a fresh copy of a
// page loaded by name (none, or an exception, when it cannot be loaded).
struct TextPages {
  std::function<bool(const std::string& name)> exists;
  std::function<std::unique_ptr<TPage>(const std::string& name)> load;
  // A page the interpreter holds loaded now (none when it holds none of that name); only used
  // for the length of one call, never kept.
  std::function<const TPage*(const std::string& name)> loaded;

  bool Exists(const std::string& name) const { return exists && exists(name); }
  std::unique_ptr<TPage> Load(const std::string& name) const;
};

// The text block of a text-insert command as a document, or none when the page has no such
// command at that index.
std::unique_ptr<TNxWord> TextBlockDocument(const TPage& page, int32_t number);
// The text-insert command at that index, or none.
const TCommand* TextInsAt(const TPage& page, int32_t number);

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

// A box's document cache: up to 4 pages, each with up to 16 documents built from its text
// blocks, most recently used first. A copy starts empty: the cache is not part of the data.
class TMesDataCacheList {
 public:
  static constexpr size_t kMaxPages = 4;
  static constexpr size_t kMaxDocuments = 16;

  TMesDataCacheList();
  ~TMesDataCacheList();
  TMesDataCacheList(const TMesDataCacheList&);
  TMesDataCacheList& operator=(const TMesDataCacheList&);
  bool operator==(const TMesDataCacheList&) const { return true; }

  // The document of command `number` of the named page, loading the page when it is not
  // cached; none when the page cannot be loaded or that command is no text insert.
  const TNxWord* Lookup(const TextPages& pages, const std::string& name, int32_t number);
  void Clear();
  // Names of the cached pages and, per page, the cached command numbers (most recent first).
  std::vector<std::string> PageNames() const;
  std::vector<int32_t> Numbers(const std::string& name) const;

 private:
  struct Word {
    int32_t number;
    std::unique_ptr<TNxWord> doc;
  };
  struct Page {
    std::unique_ptr<TPage> page;
    std::list<Word> words;
  };
  std::list<Page> pages_;
};

struct TKovaNewMesData {
  struct Reference {
    std::string name;
    int32_t number = 0, pageIndex = 0, width = 0, height = 0;
    bool operator==(const Reference&) const = default;
  };
  std::vector<Reference> references;
  TKovaHistData elements;
  TMesDataCacheList cache;

  bool IsEmpty() const { return references.empty() && elements.elements.empty(); }
  // Lays the data out into `pages` of `doc` (appended): one text block (a single element of
  // total 0), history elements stacked from `offset` (layout mode), or references (reference
  // mode; `useRowHeights` stacks them by their rows instead of their box heights).
  void BuildPages(TNxWord& doc, std::vector<std::unique_ptr<TWdPage>>& pages, bool useRowHeights,
                  int32_t offset, const TextPages& source);
  void AddReference(Reference r) { references.push_back(std::move(r)); }
  void ClearReferences() { references.clear(); }
  void SaveToStream(ByteWriter& w) const;
  void LoadFromStream(ByteReader& r, int version);
  bool operator==(const TKovaNewMesData&) const = default;
};

}  // namespace kova
