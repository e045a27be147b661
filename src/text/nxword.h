// The markup document: a flat list of glyphs (characters, images and control marks) carrying
// interned styles, its stream form, its settings record, and the pages layout builds from it.
// Text stays CP932 bytes throughout; character codes are lead byte × 256 + trail byte.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/colour.h"
#include "common/geometry.h"
#include "expr/parser.h"
#include "gfx/dibx.h"
#include "text/style_flags.h"

namespace kova {

class TNxWord;
class TWdComposite;
class TWdRow;
class TWdPage;
class TWdOpeVar;

// Alignment codes of DIV and IMG.
inline constexpr uint8_t kAlignLeft = 1;
inline constexpr uint8_t kAlignRight = 2;
inline constexpr uint8_t kAlignCenter = 3;
inline constexpr uint8_t kAlignTop = 4;
inline constexpr uint8_t kAlignBottom = 5;

// The values of a style; every field unset means "take the document's".
struct DecorateValues {
  ColorRef color = -1;
  ColorRef borderColor = -1;
  ColorRef shadowColor = -1;
  int32_t size = 0;
  uint8_t flags = 0;  // GlyphStyle bits
  std::string fontName;
  uint8_t noBreak = 0;
  std::string ruby;
  int32_t borderWidth = -1;
  int32_t shadowOffset = -1;

  bool operator==(const DecorateValues&) const = default;
};

// One interned style record: shared by every glyph with these values.
class TDecorate {
 public:
  explicit TDecorate(DecorateValues v) : values_(std::move(v)) {}
  const DecorateValues& Values() const { return values_; }
  int32_t RefCount() const { return refs_; }

 private:
  friend class TDecorateList;
  DecorateValues values_;
  int32_t refs_ = 0;
};

// The document's interned styles with reference counts. Records live until their count drops to
// 0, so a glyph's pointer stays valid while the glyph holds its reference.
class TDecorateList {
 public:
  // The record with these values, its count raised (a new record with count 1 when none).
  TDecorate* Intern(const DecorateValues& v);
  void AddRef(TDecorate* d);
  // Lowers the count; the record is freed at 0. Null is ignored.
  void Release(TDecorate* d);
  // A glyph holding `current` changes its style to `next`: another record with those values is
  // shared; a record held only by this glyph changes in place; else a new record is made.
  TDecorate* Change(TDecorate* current, const DecorateValues& next);

  int Count() const { return static_cast<int>(items_.size()); }
  const TDecorate* At(int i) const { return items_[static_cast<size_t>(i)].get(); }
  int IndexOf(const TDecorate* d) const;
  void Clear() { items_.clear(); }

 private:
  TDecorate* Find(const DecorateValues& v) const;
  std::vector<std::unique_ptr<TDecorate>> items_;
};

// The class of a glyph, for dispatch without casts.
enum class GlyphType : uint8_t {
  kRow,
  kPage,
  kSpace,
  kChar,
  kVarChar,
  kImg,
  kReturn,
  kVarReturn,
  kAlign,
  kIndent,
  kUndent,
  kEvent,
  kVar,
};

// Kind codes of the stream form.
enum GlyphKind : uint8_t {
  kKindNone = 0,
  kKindChar = 1,
  kKindAlign = 2,
  kKindReturn = 3,
  kKindIndent = 4,
  kKindUndent = 5,
  kKindEvent = 6,
  kKindVar = 7,
  kKindImg = 9,
};

class TWdGlyph {
 public:
  explicit TWdGlyph(TNxWord* doc) : doc_(doc) {}
  virtual ~TWdGlyph() = default;
  TWdGlyph(const TWdGlyph&) = delete;
  TWdGlyph& operator=(const TWdGlyph&) = delete;

  virtual GlyphType Type() const = 0;
  // The stream kind; 0 for glyphs that are never stored.
  virtual uint8_t Kind() const { return kKindNone; }
  // Typing positions this glyph counts for.
  virtual int32_t Units() const { return 0; }
  // Character code for break rules (0 for glyphs that are not characters).
  virtual uint16_t Code() const { return 0; }
  virtual bool NoBreak() const { return false; }
  virtual std::string_view Ruby() const { return {}; }
  // A line break (TWdOpeReturn or TWdVarReturn).
  bool IsLineBreak() const {
    return Type() == GlyphType::kReturn || Type() == GlyphType::kVarReturn;
  }
  // Characters and images: the glyphs that are typed and drawn.
  bool IsVisible() const {
    return Type() == GlyphType::kChar || Type() == GlyphType::kVarChar || Type() == GlyphType::kImg;
  }

  TNxWord* Document() const { return doc_; }
  TWdComposite* Parent() const { return parent_; }
  void SetParent(TWdComposite* p) { parent_ = p; }
  // Index in the document list; -1 when the glyph is not in it (rows, pages, indent fillers).
  int32_t Index() const { return index_; }

  int32_t x = 0, y = 0, width = 0, height = 0;
  virtual int32_t AbsX() const;
  virtual int32_t AbsY() const;
  Rect AbsRect() const { return {AbsX(), AbsY(), AbsX() + width, AbsY() + height}; }

  // Document neighbours; a line break has no next glyph and the glyph after one no previous.
  TWdGlyph* Prev() const;
  TWdGlyph* Next() const;

 private:
  friend class TNxWord;
  TNxWord* doc_;
  TWdComposite* parent_ = nullptr;
  int32_t index_ = -1;
};

class TWdComposite : public TWdGlyph {
 public:
  using TWdGlyph::TWdGlyph;
  int Count() const { return static_cast<int>(children_.size()); }
  TWdGlyph* Child(int i) const { return children_[static_cast<size_t>(i)]; }
  const std::vector<TWdGlyph*>& Children() const { return children_; }
  void Add(TWdGlyph* g) {
    children_.push_back(g);
    g->SetParent(this);
  }
  // Takes one child out (its parent becomes none).
  void Remove(TWdGlyph* g);
  // Detaches every child (their parent becomes none).
  void DetachAll();

 protected:
  std::vector<TWdGlyph*> children_;
};

class TWdSpace : public TWdGlyph {
 public:
  TWdSpace(TNxWord* doc, int32_t w) : TWdGlyph(doc) { width = w; }
  GlyphType Type() const override { return GlyphType::kSpace; }
};

// One laid-out row; its children are document glyphs it does not own, except its leading indent
// filler.
class TWdRow : public TWdComposite {
 public:
  using TWdComposite::TWdComposite;
  ~TWdRow() override { DetachAll(); }
  GlyphType Type() const override { return GlyphType::kRow; }

  uint8_t align = kAlignLeft;
  int32_t leftLimit = 0, rightLimit = 0;
  int32_t textHeight = 0, above = 0, below = 0;
  void SetIndent(int32_t w);
  bool HasVisible() const;

 private:
  std::unique_ptr<TWdSpace> space_;
};

class TWdPage : public TWdComposite {
 public:
  using TWdComposite::TWdComposite;
  ~TWdPage() override;
  GlyphType Type() const override { return GlyphType::kPage; }
  int32_t AbsX() const override;
  int32_t AbsY() const override;

  int RowCount() const { return static_cast<int>(rows_.size()); }
  TWdRow* Row(int i) const { return rows_[static_cast<size_t>(i)].get(); }
  TWdRow* AddRow();
  void RemoveLastRow();
  // Takes a row from another page (the history joins pages this way).
  void AdoptRow(std::unique_ptr<TWdRow> row);
  std::unique_ptr<TWdRow> ReleaseRow(int i);

  struct PageTyping {
    int32_t row = 0, glyph = 0, budget = 0, fade = 0, skip = 0;
    int32_t scroll = 0;
    bool finished = false, finishedReported = false, renderPending = true, eventLastTick = false;
    std::vector<TWdGlyph*> fading, animated;
    std::string eventText;
  };
  PageTyping typing;

 private:
  std::vector<std::unique_ptr<TWdRow>> rows_;
};

// A visible glyph.
class TWdReal : public TWdGlyph {
 public:
  using TWdGlyph::TWdGlyph;
  std::string link;
  bool hover = false;
  int32_t wait = 0;
  uint8_t Visibility() const { return visibility_; }
  void SetVisibility(int32_t v) {
    visibility_ = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }

 private:
  uint8_t visibility_ = 0;
};

class TWdChar : public TWdReal {
 public:
  // Takes a reference on `style` (may be null: all unset).
  TWdChar(TNxWord* doc, uint16_t code, TDecorate* style);
  ~TWdChar() override;
  GlyphType Type() const override { return GlyphType::kChar; }
  uint8_t Kind() const override { return kKindChar; }
  int32_t Units() const override { return 1; }
  uint16_t Code() const override { return code_; }
  bool NoBreak() const override { return Style().noBreak != 0; }
  std::string_view Ruby() const override { return Style().ruby; }

  const DecorateValues& Style() const;
  const TDecorate* Decoration() const { return style_; }
  // Re-interns the changed combination (TDecorateList::Change).
  void SetStyle(const DecorateValues& v);
  // The character's bytes (1 or 2).
  std::string Text() const;

  // Values resolved against the document.
  std::string FontName() const;
  int32_t Size() const;
  ColorRef Color() const;
  ColorRef BorderColor() const;
  ColorRef ShadowColor() const;
  int32_t BorderWidth() const;
  int32_t ShadowOffset() const;

  // Set by the renderer: where the glyph lies in the document's atlases.
  Rect atlasRect;

 private:
  uint16_t code_;
  TDecorate* style_;
};

// A character of a VAR expansion: not stored, counts no typing position.
class TWdVarChar : public TWdChar {
 public:
  TWdVarChar(TNxWord* doc, uint16_t code, TDecorate* style, TWdOpeVar* owner)
      : TWdChar(doc, code, style), owner_(owner) {}
  ~TWdVarChar() override;
  GlyphType Type() const override { return GlyphType::kVarChar; }
  uint8_t Kind() const override { return kKindNone; }
  int32_t Units() const override { return 0; }
  TWdOpeVar* Owner() const { return owner_; }

 private:
  friend class TWdOpeVar;
  friend class TNxWord;
  TWdOpeVar* owner_;
};

class TWdImg : public TWdReal {
 public:
  using TWdReal::TWdReal;
  GlyphType Type() const override { return GlyphType::kImg; }
  uint8_t Kind() const override { return kKindImg; }
  int32_t Units() const override { return 1; }
  bool NoBreak() const override { return noBreak; }
  std::string_view Ruby() const override { return ruby; }
  std::string path;
  uint8_t align = kAlignBottom;
  // From the markup only (not stored).
  bool noBreak = false;
  std::string ruby;
};

class TWdOpeReturn : public TWdGlyph {
 public:
  explicit TWdOpeReturn(TNxWord* doc, bool clearPage = false) : TWdGlyph(doc), clear(clearPage) {}
  GlyphType Type() const override { return GlyphType::kReturn; }
  uint8_t Kind() const override { return kKindReturn; }
  int32_t Units() const override { return 1; }
  // Ends the page.
  bool clear;
};

class TWdVarReturn : public TWdOpeReturn {
 public:
  TWdVarReturn(TNxWord* doc, TWdOpeVar* owner) : TWdOpeReturn(doc, false), owner_(owner) {}
  ~TWdVarReturn() override;
  GlyphType Type() const override { return GlyphType::kVarReturn; }
  uint8_t Kind() const override { return kKindNone; }
  int32_t Units() const override { return 0; }
  TWdOpeVar* Owner() const { return owner_; }

 private:
  friend class TWdOpeVar;
  friend class TNxWord;
  TWdOpeVar* owner_;
};

class TWdOpeAlign : public TWdGlyph {
 public:
  TWdOpeAlign(TNxWord* doc, uint8_t a) : TWdGlyph(doc), align(a) {}
  GlyphType Type() const override { return GlyphType::kAlign; }
  uint8_t Kind() const override { return kKindAlign; }
  int32_t Units() const override { return 1; }
  uint8_t align;
};

class TWdOpeIndent : public TWdGlyph {
 public:
  using TWdGlyph::TWdGlyph;
  GlyphType Type() const override { return GlyphType::kIndent; }
  uint8_t Kind() const override { return kKindIndent; }
  int32_t Units() const override { return 1; }
};

class TWdOpeUndent : public TWdGlyph {
 public:
  using TWdGlyph::TWdGlyph;
  GlyphType Type() const override { return GlyphType::kUndent; }
  uint8_t Kind() const override { return kKindUndent; }
  int32_t Units() const override { return 1; }
};

class TWdOpeEvent : public TWdGlyph {
 public:
  TWdOpeEvent(TNxWord* doc, std::string v, bool endFlag)
      : TWdGlyph(doc), value(std::move(v)), end(endFlag) {}
  GlyphType Type() const override { return GlyphType::kEvent; }
  uint8_t Kind() const override { return kKindEvent; }
  int32_t Units() const override { return 1; }
  std::string value;
  bool end;
};

class TWdOpeVar : public TWdGlyph {
 public:
  TWdOpeVar(TNxWord* doc, std::string expr, TDecorate* style);
  ~TWdOpeVar() override;
  GlyphType Type() const override { return GlyphType::kVar; }
  uint8_t Kind() const override { return kKindVar; }
  int32_t Units() const override { return 1; }
  const DecorateValues& Style() const;
  const TDecorate* Decoration() const { return style_; }
  TDecorate* MutableDecoration() const { return style_; }

  std::string expression;
  // The text of the last expansion (stored from version 101 on).
  std::string value;
  int32_t wait = 0;
  // From the markup only (not stored).
  std::string link;
  // The compiled form of streams older than version 102, which carry no expression text.
  std::optional<TKovaParser> compiled;

  const std::vector<TWdGlyph*>& Generated() const { return generated_; }

 private:
  friend class TNxWord;
  friend class TWdVarChar;
  friend class TWdVarReturn;
  void Forget(TWdGlyph* g);
  TDecorate* style_;
  std::vector<TWdGlyph*> generated_;
};

// The document settings of the table (defaults as at creation).
struct NxWordSettings {
  std::string fontName;  // CP932; set to "ＭＳ ゴシック" by the constructor
  int32_t fontSize = 12;
  ColorRef textColor = 0;
  ColorRef linkColor = 0xFF0000;
  ColorRef hoverColor = 0x008000;
  ColorRef borderColor = 0x808080;
  ColorRef shadowColor = 0;
  int32_t borderWidth = 0;
  int32_t shadowOffset = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t lineSpacing = 0;
  uint8_t pageBreak = 1;
  int32_t viewX = 0, viewY = 0;
  int32_t quality = 3;
  // Stored and restored in place; see the message box for their use.
  int32_t createFlag = 1;
  int32_t opacity = 255;
  uint8_t byteFlag = 0;
  std::array<uint8_t, 8> typingBytes{};
  int32_t speedFactor = 256;
  uint8_t eventsEnabled = 1;
};

// "ＭＳ ゴシック" in CP932.
extern const char* const kDefaultFontName;

class TNxWord {
 public:
  TNxWord();
  ~TNxWord();
  TNxWord(const TNxWord&) = delete;
  TNxWord& operator=(const TNxWord&) = delete;

  // Clears the document and parses markup lines (CP932). Throws Error for an A tag without HREF.
  void SetText(const std::vector<std::string>& lines);
  // The same with the text split at CR LF, CR or LF.
  void SetText(std::string_view text);
  // Frees all glyphs, pages, decorations and values.
  void Clear();

  int Count() const { return static_cast<int>(glyphs_.size()); }
  // None outside 0..Count()-1.
  TWdGlyph* Glyph(int i) const;
  int IndexOf(const TWdGlyph* g) const;
  // Inserts at index (clamped into 0..Count()); returns the glyph.
  TWdGlyph* Insert(int index, std::unique_ptr<TWdGlyph> g);
  TWdGlyph* Add(std::unique_ptr<TWdGlyph> g) { return Insert(Count(), std::move(g)); }
  void Delete(int index);

  void ExpandVars(int first, int last);
  void CollapseVars(int first, int last);
  void ExpandVars() { ExpandVars(0, Count() - 1); }

  // Appends copies of other's glyphs first..last (generated VAR glyphs are skipped); styles are
  // interned here.
  void CopyFrom(const TNxWord& other, int first, int last);
  // Glyph index at a typing position: the first glyph whose units before it reach `units`
  // (Count() past the end); and the typing position of a glyph (units of the glyphs before it).
  int UnitsToIndex(int32_t units) const;
  int32_t IndexToUnits(const TWdGlyph* g) const;

  // Appends the glyphs of a stream form (any version); throws FormatError.
  void LoadFromStream(ByteReader& r);
  // Writes the stream form, version 102.
  void SaveToStream(ByteWriter& w) const;
  Bytes SaveToBytes() const;
  // The settings record (latest version: 111).
  void SaveSettings(ByteWriter& w) const;
  void LoadSettings(ByteReader& r, int version);

  TDecorateList& Decorations() { return decorations_; }
  const TDecorateList& Decorations() const { return decorations_; }

  // Frees all pages; glyphs lose their parents.
  void ClearPages();

  NxWordSettings settings;
  // Wait of text without a WAIT tag (the player's text delay; authoring uses 50).
  int32_t defaultWait = 50;
  // name=value lines; a value's 0x01 bytes stand for CR.
  std::vector<std::string> values;
  // Evaluates a trimmed VAR expression; no value on failure.
  std::function<std::optional<std::string>(const std::string& trimmedExpression)> evaluate;
  // Evaluates the compiled form of an old stream's VAR.
  std::function<std::optional<std::string>(const TKovaParser& compiled)> evaluateCompiled;
  // Frame 0 size of an image (0 × 0 when missing).
  std::function<std::pair<int32_t, int32_t>(const std::string& path)> imageSize;
  // Receives EVENT values as they are typed.
  std::function<void(TNxWord&, const std::string&)> onEvent;

  std::vector<std::unique_ptr<TWdPage>> pages;
  TDIBX glyphAtlas;  // colour key 0
  TDIBX maskAtlas{1, 1, 8};
  TDIBX extraAtlas;

 private:
  void Renumber(int from);
  void ExpandVar(TWdOpeVar& v);
  void CollapseVar(TWdOpeVar& v);
  std::optional<std::string> StoredValue(const std::string& name) const;

  // Declared before the glyphs: glyphs release their styles when freed.
  TDecorateList decorations_;
  std::vector<std::unique_ptr<TWdGlyph>> glyphs_;
};

}  // namespace kova
