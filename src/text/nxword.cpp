/*
 * Implements the glyph document: shared, reference-counted styles, position and neighbour lookups
 * for glyphs, an owning flat glyph list, and VAR expansion. The document owns every glyph through
 * glyphs_, while rows and pages hold only raw child pointers, so a glyph is detached from its
 * parent before it is erased. Each glyph caches its own index_, and Renumber rewrites the cached
 * indices from the changed position onward after every insert or erase. Glyph destructors release
 * their styles, so the decoration list must still be alive whenever glyphs are freed.
 */
#include "text/nxword.h"

#include <algorithm>

#include "common/cp932.h"
#include "text/markup.h"

namespace kova {

const char* const kDefaultFontName = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";

namespace {

// Returned by Style() when a glyph holds no record: every field reads as unset, so the resolvers
// fall back to the document settings.
const DecorateValues kUnsetStyle{};

}  // namespace

// ---- Decorations ----

TDecorate* TDecorateList::Find(const DecorateValues& v) const {
  for (const auto& d : items_)
    if (d->values_ == v) return d.get();
  return nullptr;
}

// A new record starts at zero references, and the shared increment below brings it to 1; interning
// the same values twice returns the same pointer with a count of 2.
TDecorate* TDecorateList::Intern(const DecorateValues& v) {
  TDecorate* d = Find(v);
  if (!d) {
    items_.push_back(std::make_unique<TDecorate>(v));
    d = items_.back().get();
  }
  ++d->refs_;
  return d;
}

void TDecorateList::AddRef(TDecorate* d) {
  if (d) ++d->refs_;
}

// Erasing the owning pointer frees the record, so no holder may use d after its last Release.
void TDecorateList::Release(TDecorate* d) {
  if (!d || --d->refs_ > 0) return;
  auto it = std::find_if(items_.begin(), items_.end(), [d](const auto& p) { return p.get() == d; });
  if (it != items_.end()) items_.erase(it);
}

// The new record's count is raised before current is released. Example: a glyph holding A (count
// 1) switches to values held by B (count 3); B goes to 4 and A drops to 0 and is freed.
TDecorate* TDecorateList::Change(TDecorate* current, const DecorateValues& next) {
  if (current && current->values_ == next) return current;
  if (TDecorate* other = Find(next)) {
    ++other->refs_;
    Release(current);
    return other;
  }
  // An in-place edit happens only for the sole holder; a shared record edited here would restyle
  // the other glyphs too. If A is shared (count 2), it drops to 1 and a new record with count 1 is
  // made.
  if (current && current->refs_ == 1) {
    current->values_ = next;
    return current;
  }
  Release(current);
  items_.push_back(std::make_unique<TDecorate>(next));
  items_.back()->refs_ = 1;
  return items_.back().get();
}

// Linear search by identity; -1 when the record is not in the list.
int TDecorateList::IndexOf(const TDecorate* d) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == d) return static_cast<int>(i);
  return -1;
}

// ---- Glyphs ----

int32_t TWdGlyph::AbsX() const {
  // Offsets add up along the parent chain: a character in a row reads x + row x + the page's AbsX,
  // and the page override returns the view origin.
  return x + (parent_ ? parent_->AbsX() : 0);
}
int32_t TWdGlyph::AbsY() const {
  return y + (parent_ ? parent_->AbsY() : 0);
}

// Null at index 0, for glyphs outside the list (index -1), and after a line break, so neighbour
// walks stay within one line.
TWdGlyph* TWdGlyph::Prev() const {
  if (index_ <= 0 || !doc_) return nullptr;
  TWdGlyph* p = doc_->Glyph(index_ - 1);
  return p && p->IsLineBreak() ? nullptr : p;
}

// A line break ends the walk, matching Prev's stop on the glyph after it.
TWdGlyph* TWdGlyph::Next() const {
  if (index_ < 0 || !doc_ || IsLineBreak()) return nullptr;
  return doc_->Glyph(index_ + 1);
}

// The parent is cleared only while it still points here, so a glyph already added to another
// composite keeps its new parent.
void TWdComposite::Remove(TWdGlyph* g) {
  children_.erase(std::remove(children_.begin(), children_.end(), g), children_.end());
  if (g->Parent() == this) g->SetParent(nullptr);
}

void TWdComposite::DetachAll() {
  for (TWdGlyph* g : children_)
    if (g->Parent() == this) g->SetParent(nullptr);
  children_.clear();
}

// The row owns the filler through space_, while children_ holds only a raw pointer to it.
void TWdRow::SetIndent(int32_t w) {
  space_ = std::make_unique<TWdSpace>(Document(), w);
  Add(space_.get());
}

bool TWdRow::HasVisible() const {
  return std::any_of(children_.begin(), children_.end(),
                     [](const TWdGlyph* g) { return g->IsVisible(); });
}

// Rows are freed here, and each row's destructor detaches the document glyphs it lists.
TWdPage::~TWdPage() {
  rows_.clear();
}

int32_t TWdPage::AbsX() const {
  return Document() ? Document()->settings.viewX : 0;
}
// With pageBreak set, every page sits at viewY; otherwise the page scrolls up by typing.scroll.
// Example: viewY 10 and scroll 40 give -30.
int32_t TWdPage::AbsY() const {
  if (!Document()) return 0;
  const auto& s = Document()->settings;
  return s.pageBreak ? s.viewY : s.viewY - typing.scroll;
}

TWdRow* TWdPage::AddRow() {
  rows_.push_back(std::make_unique<TWdRow>(Document()));
  rows_.back()->SetParent(this);
  return rows_.back().get();
}

void TWdPage::RemoveLastRow() {
  if (!rows_.empty()) rows_.pop_back();
}

void TWdPage::AdoptRow(std::unique_ptr<TWdRow> row) {
  row->SetParent(this);
  rows_.push_back(std::move(row));
}

// No bounds check: i must be in 0..RowCount()-1.
std::unique_ptr<TWdRow> TWdPage::ReleaseRow(int i) {
  auto row = std::move(rows_[static_cast<size_t>(i)]);
  rows_.erase(rows_.begin() + i);
  row->SetParent(nullptr);
  return row;
}

// The character takes its own reference, so a caller that interned the style must release its own
// (as CopyGlyph does).
TWdChar::TWdChar(TNxWord* doc, uint16_t code, TDecorate* style)
    : TWdReal(doc), code_(code), style_(style) {
  if (doc) doc->Decorations().AddRef(style_);
}

TWdChar::~TWdChar() {
  if (Document()) Document()->Decorations().Release(style_);
}

const DecorateValues& TWdChar::Style() const {
  return style_ ? style_->Values() : kUnsetStyle;
}

void TWdChar::SetStyle(const DecorateValues& v) {
  style_ = Document()->Decorations().Change(style_, v);
}

// Codes below 256 are one byte; any other code splits into a lead byte (high) and a trail byte
// (low), so 0x82A0 gives the bytes 0x82, 0xA0.
std::string TWdChar::Text() const {
  if (code_ < 256) return std::string(1, static_cast<char>(code_));
  return {static_cast<char>(code_ >> 8), static_cast<char>(code_ & 0xFF)};
}

// Resolution order: the style's font, then the document's font, then the built-in default.
std::string TWdChar::FontName() const {
  if (!Style().fontName.empty()) return Style().fontName;
  if (!Document()->settings.fontName.empty()) return Document()->settings.fontName;
  return kDefaultFontName;
}

// Hardened: resolved sizes are kept to 0..512 and border widths and shadow offsets to 0..64
// whatever a stored style or a property says, so cell arithmetic cannot overflow.
int32_t TWdChar::Size() const {
  // A style size of 0 means unset. Example: style size 0 with a document size of 600 resolves to
  // 512.
  return std::clamp(Style().size != 0 ? Style().size : Document()->settings.fontSize, 0, 512);
}

// Hover overrides an explicit style colour, which overrides the link colour; -1 marks an unset
// style colour.
ColorRef TWdChar::Color() const {
  const auto& s = Document()->settings;
  if (hover) return s.hoverColor;
  if (Style().color != -1) return Style().color;
  if (!link.empty()) return s.linkColor;
  return s.textColor;
}

ColorRef TWdChar::BorderColor() const {
  return Style().borderColor != -1 ? Style().borderColor : Document()->settings.borderColor;
}
ColorRef TWdChar::ShadowColor() const {
  return Style().shadowColor != -1 ? Style().shadowColor : Document()->settings.shadowColor;
}
int32_t TWdChar::BorderWidth() const {
  const int32_t b =
      Style().borderWidth != -1 ? Style().borderWidth : Document()->settings.borderWidth;
  return std::clamp(b, 0, 64);
}
int32_t TWdChar::ShadowOffset() const {
  const int32_t d =
      Style().shadowOffset != -1 ? Style().shadowOffset : Document()->settings.shadowOffset;
  return std::clamp(d, 0, 64);
}

// Removes itself from its VAR's generated list so the VAR never keeps a freed pointer; owner_ is
// null once the VAR has gone.
TWdVarChar::~TWdVarChar() {
  if (owner_) owner_->Forget(this);
}

TWdVarReturn::~TWdVarReturn() {
  if (owner_) owner_->Forget(this);
}

TWdOpeVar::TWdOpeVar(TNxWord* doc, std::string expr, TDecorate* style)
    : TWdGlyph(doc), expression(std::move(expr)), style_(style) {
  if (doc) doc->Decorations().AddRef(style_);
}

// Nulling the owners stops generated glyphs freed later from calling Forget on this freed VAR.
TWdOpeVar::~TWdOpeVar() {
  for (TWdGlyph* g : generated_) {
    if (auto* c = dynamic_cast<TWdVarChar*>(g)) c->owner_ = nullptr;
    if (auto* r = dynamic_cast<TWdVarReturn*>(g)) r->owner_ = nullptr;
  }
  if (Document()) Document()->Decorations().Release(style_);
}

const DecorateValues& TWdOpeVar::Style() const {
  return style_ ? style_->Values() : kUnsetStyle;
}

void TWdOpeVar::Forget(TWdGlyph* g) {
  generated_.erase(std::remove(generated_.begin(), generated_.end(), g), generated_.end());
}

// ---- The document ----

TNxWord::TNxWord() {
  settings.fontName = kDefaultFontName;
  glyphAtlas.SetColorKey(0);
}

TNxWord::~TNxWord() {
  ClearPages();
  glyphs_.clear();
}

// Lines are joined with a single CR, so the parser sees one break form whatever the source line
// endings were.
void TNxWord::SetText(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += '\r';
    text += lines[i];
  }
  Clear();
  ParseMarkup(*this, text);
}

void TNxWord::SetText(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The loop runs up to i == size to emit the last line, and CR LF counts as one break. Example:
  // "a\r\nb\n" gives "a", "b" and "".
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  SetText(lines);
}

void TNxWord::Clear() {
  ClearPages();
  glyphs_.clear();
  decorations_.Clear();
  values.clear();
}

void TNxWord::ClearPages() {
  pages.clear();
}

TWdGlyph* TNxWord::Glyph(int i) const {
  if (i < 0 || i >= Count()) return nullptr;
  return glyphs_[static_cast<size_t>(i)].get();
}

// Trusts the cached index only if that slot really holds g; a foreign or stale glyph gives -1.
int TNxWord::IndexOf(const TWdGlyph* g) const {
  if (!g || g->doc_ != this) return -1;
  const int i = g->index_;
  return Glyph(i) == g ? i : -1;
}

void TNxWord::Renumber(int from) {
  for (size_t i = static_cast<size_t>(std::max(from, 0)); i < glyphs_.size(); ++i)
    glyphs_[i]->index_ = static_cast<int32_t>(i);
}

// Example: with Count() 3, index 10 clamps to 3 and appends. Setting doc_ adopts a glyph made for
// another document.
TWdGlyph* TNxWord::Insert(int index, std::unique_ptr<TWdGlyph> g) {
  index = std::clamp(index, 0, Count());
  TWdGlyph* raw = g.get();
  raw->doc_ = this;
  glyphs_.insert(glyphs_.begin() + index, std::move(g));
  Renumber(index);
  return raw;
}

void TNxWord::Delete(int index) {
  TWdGlyph* g = Glyph(index);
  if (!g) return;
  // A row must not keep a pointer to a freed glyph.
  if (TWdComposite* p = g->Parent()) {
    p->Remove(g);
  }
  // Erasing the owning pointer destroys the glyph, which releases its style; later indices shift
  // down by one and are renumbered.
  glyphs_.erase(glyphs_.begin() + index);
  Renumber(index);
}

// The first line whose name matches (case-insensitive under the CP932 rules) wins. Example:
// "Name=a\x01b" queried as "name" yields "a\rb".
std::optional<std::string> TNxWord::StoredValue(const std::string& name) const {
  for (const std::string& line : values) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos || !cp932::EqualNoCase(std::string_view(line).substr(0, eq), name))
      continue;
    std::string v = line.substr(eq + 1);
    std::replace(v.begin(), v.end(), '\x01', '\r');
    return v;
  }
  return std::nullopt;
}

namespace {

// Strips bytes up to space at both ends; the unsigned cast keeps lead bytes of 0x80 and above.
std::string Trim(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && static_cast<uint8_t>(s[b]) <= ' ')
    ++b;
  while (e > b && static_cast<uint8_t>(s[e - 1]) <= ' ')
    --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

void TNxWord::ExpandVar(TWdOpeVar& v) {
  // Collapsing first keeps repeated expansions from piling up glyphs. A stored value overrides
  // evaluation, and with no text the old expansion is already gone and value stays as before.
  CollapseVar(v);
  std::optional<std::string> text = StoredValue(v.expression);
  if (!text) {
    if (!v.expression.empty() || !v.compiled) {
      if (evaluate) text = evaluate(Trim(v.expression));
    } else if (evaluateCompiled) {
      text = evaluateCompiled(*v.compiled);
    }
  }
  if (!text) return;
  v.value = *text;
  std::vector<std::unique_ptr<TWdGlyph>> made;
  const std::string& s = *text;
  for (size_t i = 0; i < s.size();) {
    const size_t n = cp932::CharLen(s, i);
    const auto b = static_cast<uint8_t>(s[i]);
    // CR becomes a generated line break, other bytes below space are dropped, and a double-byte
    // pair such as 0x82 0xA0 becomes code 0x82A0.
    if (b == '\r') {
      made.push_back(std::make_unique<TWdVarReturn>(this, &v));
    } else if (n == 2 || b >= ' ') {
      const uint16_t code =
          n == 2 ? static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(s[i + 1])) : b;
      // The characters share the VAR's style record; each constructor adds its own reference.
      auto c = std::make_unique<TWdVarChar>(this, code, v.MutableDecoration(), &v);
      c->link = v.link;
      c->wait = v.wait;
      made.push_back(std::move(c));
    }
    i += n;
  }
  // Generated glyphs go right after the VAR, so everything from there on is renumbered.
  const int at = v.Index() + 1;
  for (auto& g : made) {
    v.generated_.push_back(g.get());
    g->doc_ = this;
  }
  glyphs_.insert(glyphs_.begin() + at, std::make_move_iterator(made.begin()),
                 std::make_move_iterator(made.end()));
  Renumber(at);
}

void TNxWord::CollapseVar(TWdOpeVar& v) {
  if (v.generated_.empty()) return;
  // The list is moved out and the owners are nulled so the destructors below skip Forget; sorting
  // the pointers lets binary_search pick them out of glyphs_.
  std::vector<TWdGlyph*> gone = std::move(v.generated_);
  v.generated_.clear();
  int lowest = Count();
  for (TWdGlyph* g : gone) {
    if (auto* c = dynamic_cast<TWdVarChar*>(g)) c->owner_ = nullptr;
    if (auto* r = dynamic_cast<TWdVarReturn*>(g)) r->owner_ = nullptr;
    if (TWdComposite* p = g->Parent()) p->Remove(g);
    lowest = std::min(lowest, g->index_);
  }
  std::sort(gone.begin(), gone.end());
  std::erase_if(glyphs_, [&](const std::unique_ptr<TWdGlyph>& p) {
    return std::binary_search(gone.begin(), gone.end(), p.get());
  });
  Renumber(lowest);
}

void TNxWord::ExpandVars(int first, int last) {
  last = std::min(last, Count() - 1);
  // Walking backward means an expansion, which inserts after its VAR, never shifts VARs still to
  // be visited. Example: VARs at 2 and 5; expanding 5 first leaves 2 in place.
  for (int i = last; i >= std::max(first, 0); --i)
    if (auto* v = dynamic_cast<TWdOpeVar*>(Glyph(i))) ExpandVar(*v);
}

void TNxWord::CollapseVars(int first, int last) {
  last = std::min(last, Count() - 1);
  for (int i = last; i >= std::max(first, 0); --i)
    if (auto* v = dynamic_cast<TWdOpeVar*>(Glyph(i))) CollapseVar(*v);
}

namespace {

// Intern then Release leaves exactly the new glyph's reference. Generated characters and returns,
// rows, pages and spaces fall to default and are skipped.
std::unique_ptr<TWdGlyph> CopyGlyph(TNxWord& to, const TWdGlyph& g) {
  auto intern = [&to](const DecorateValues& v) { return to.Decorations().Intern(v); };
  switch (g.Type()) {
    case GlyphType::kChar: {
      const auto& c = static_cast<const TWdChar&>(g);
      TDecorate* d = intern(c.Style());
      auto n = std::make_unique<TWdChar>(&to, c.Code(), d);
      to.Decorations().Release(d);
      n->link = c.link;
      n->wait = c.wait;
      return n;
    }
    case GlyphType::kImg: {
      const auto& s = static_cast<const TWdImg&>(g);
      auto n = std::make_unique<TWdImg>(&to);
      n->link = s.link;
      n->wait = s.wait;
      n->path = s.path;
      n->align = s.align;
      n->noBreak = s.noBreak;
      n->ruby = s.ruby;
      return n;
    }
    case GlyphType::kReturn:
      return std::make_unique<TWdOpeReturn>(&to, static_cast<const TWdOpeReturn&>(g).clear);
    case GlyphType::kAlign:
      return std::make_unique<TWdOpeAlign>(&to, static_cast<const TWdOpeAlign&>(g).align);
    case GlyphType::kIndent:
      return std::make_unique<TWdOpeIndent>(&to);
    case GlyphType::kUndent:
      return std::make_unique<TWdOpeUndent>(&to);
    case GlyphType::kEvent: {
      const auto& e = static_cast<const TWdOpeEvent&>(g);
      return std::make_unique<TWdOpeEvent>(&to, e.value, e.end);
    }
    case GlyphType::kVar: {
      const auto& v = static_cast<const TWdOpeVar&>(g);
      TDecorate* d = intern(v.Style());
      auto n = std::make_unique<TWdOpeVar>(&to, v.expression, d);
      to.Decorations().Release(d);
      n->value = v.value;
      n->wait = v.wait;
      n->link = v.link;
      n->compiled = v.compiled;
      return n;
    }
    default:
      return nullptr;
  }
}

}  // namespace

void TNxWord::CopyFrom(const TNxWord& other, int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, other.Count() - 1);
  for (int i = first; i <= last; ++i)
    if (auto n = CopyGlyph(*this, *other.Glyph(i))) Add(std::move(n));
}

// Example: units 1, 0, 1 and a target of 1 give index 1; a target of 0 gives 0; a target past the
// total gives Count().
int TNxWord::UnitsToIndex(int32_t units) const {
  int32_t sum = 0;
  for (int i = 0; i < Count(); ++i) {
    if (sum >= units) return i;
    sum += glyphs_[static_cast<size_t>(i)]->Units();
  }
  return Count();
}

// A null glyph, or one not in this document (index -1), gives the total of all units.
int32_t TNxWord::IndexToUnits(const TWdGlyph* g) const {
  const int end = g ? IndexOf(g) : Count();
  int32_t sum = 0;
  for (int i = 0; i < (end < 0 ? Count() : end); ++i)
    sum += glyphs_[static_cast<size_t>(i)]->Units();
  return sum;
}

}  // namespace kova
