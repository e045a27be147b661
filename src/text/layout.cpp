/*
 * Turns a document's glyphs into pages of rows. RowFiller walks the glyphs in order and measures
 * each unbreakable run. It appends the run to the open row or wraps it to a new one, closes rows
 * at line breaks, and starts a new page when a row would pass the page height. LayoutGlyphs then
 * fixes an unlimited width to the widest row, and LayoutPage and LayoutRow give every glyph its x
 * and y inside its row. Breaks follow BreakAllowed, which keeps word characters, ruby groups and
 * no-break glyphs together and honours the no-begin and no-end lists.
 */
#include "text/layout.h"

#include <algorithm>
#include <string_view>

namespace kova {

namespace {

// The line-break lists in CP932, compared as whole characters.
constexpr std::string_view kNoBegin =
    "\x81\x42\x81\x41\xA3\x81\x76\x81\x78\x29\x81\x6A\xA4\xA1\x21\x3F\x81\x49\x81\x48\x81\x7A";
constexpr std::string_view kNoEnd = "\xA2\x81\x75\x81\x77\x81\x69\x28\x5B\x3C\x81\x79";

// Walks the list one CP932 character at a time, joining a lead byte with its trail, so a code
// matches only a whole character. Code 0 matches nothing.
bool InList(std::string_view list, uint16_t code) {
  if (code == 0) return false;
  for (size_t i = 0; i < list.size();) {
    const auto b = static_cast<uint8_t>(list[i]);
    const bool dbcs = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    const uint16_t c = dbcs ? static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(list[i + 1])) : b;
    if (c == code) return true;
    i += dbcs ? 2 : 1;
  }
  return false;
}

// Codes 33 to 255 are every single byte except control characters and the space, so consecutive
// ones stay together as one word.
bool SingleByteWordChar(uint16_t code) {
  return code > 32 && code < 256;
}

bool IsAlignedImage(const TWdGlyph& g) {
  return g.Type() == GlyphType::kImg;
}

// Rows of one layout pass: the state of "Filling rows".
class RowFiller {
 public:
  RowFiller(TNxWord& doc, std::vector<std::unique_ptr<TWdPage>>& pages)
      : doc_(doc), pages_(pages), s_(doc.settings) {}

  void Run(int first, int last) {
    first_ = first;
    last_ = last;
    for (int i = first; i <= last;)
      i = Step(i);
  }

 private:
  // Processes glyph i; returns the next glyph to process.
  int Step(int i) {
    TWdGlyph& g = *doc_.Glyph(i);
    switch (g.Type()) {
      case GlyphType::kAlign:
        // A new alignment also applies to the open row while it shows nothing yet, so it takes
        // effect on the row it begins.
        align_ = static_cast<const TWdOpeAlign&>(g).align;
        if (row_ && !row_->HasVisible()) row_->align = align_;
        return i + 1;
      case GlyphType::kIndent:
        // The indent is the current row's width at this point, so following rows start under the
        // glyph after the mark.
        if (row_) indent_ = RowWidth();
        return i + 1;
      case GlyphType::kUndent:
        indent_ = 0;
        return i + 1;
      default:
        break;
    }
    if (!row_) OpenRow();
    // The whole run is measured first, so it is wrapped or placed as one piece.
    const int end = RunEnd(i);
    int32_t runWidth = 0;
    for (int k = i; k <= end; ++k) {
      MeasureGlyph(doc_, *doc_.Glyph(k));
      runWidth += doc_.Glyph(k)->width;
    }
    // Hardened: a run wider than the whole area moves to a new row only while the current row
    // holds a glyph besides its indent; otherwise it is placed here, overflowing, so layout
    // always makes progress.
    const bool rowHasGlyphs = row_->Count() > (row_->Count() > 0 && IsSpace(row_->Child(0)));
    // A width of 0 means no right limit. Returning i processes the same run again on the fresh
    // row.
    if (rowHasGlyphs && RowWidth() > 0 && s_.width != 0 &&
        row_->rightLimit - row_->leftLimit < RowWidth() + runWidth) {
      CloseRow();
      return i;
    }
    for (int k = i; k <= end; ++k) {
      TWdGlyph* g2 = doc_.Glyph(k);
      row_->Add(g2);
      Grow(*g2);
      // Hardened: a height of 0 or less is unlimited (no page breaks) rather than a break
      // before every row but the first.
      if (s_.pageBreak && page_->RowCount() > 1 && s_.height > 0 && y_ + RowHeight() > s_.height) {
        return BreakPage();
      }
    }
    // The row's width grows only after every glyph of the run stayed. A page break drops the row,
    // so its width no longer matters.
    row_->width += runWidth;
    if (g.IsLineBreak()) {
      CloseRow();
      // A return with clear ends the page too, so the next row opens a new page.
      if (g.Type() == GlyphType::kReturn && static_cast<const TWdOpeReturn&>(g).clear)
        page_ = nullptr;
    }
    return end + 1;
  }

  static bool IsSpace(const TWdGlyph* g) { return g->Type() == GlyphType::kSpace; }

  int32_t RowWidth() const { return row_->width; }
  int32_t RowHeight() const { return row_->textHeight + row_->above + row_->below; }

  void OpenRow() {
    if (!page_) {
      pages_.push_back(std::make_unique<TWdPage>(&doc_));
      page_ = pages_.back().get();
      y_ = 0;
    }
    row_ = page_->AddRow();
    row_->y = y_;
    row_->align = align_;
    row_->width = indent_;
    row_->leftLimit = 0;
    row_->rightLimit = s_.width;
    if (indent_ > 0) row_->SetIndent(indent_);
  }

  void CloseRow() {
    // Rows of one page stack with the line spacing between them; y_ restarts at 0 on each new
    // page.
    y_ += RowHeight() + s_.lineSpacing;
    row_ = nullptr;
  }

  // The row that overflowed the height is dropped; its glyphs start the next page.
  int BreakPage() {
    // The first non-space glyph of the dropped row is returned for Run to continue from, so that
    // row's leading spaces are not carried onto the new page.
    int restart = -1;
    for (TWdGlyph* g : row_->Children())
      if (!IsSpace(g)) {
        restart = g->Index();
        break;
      }
    page_->RemoveLastRow();
    row_ = nullptr;
    page_ = nullptr;
    return restart;
  }

  // Running maxima of the row's vertical alignment while it fills.
  void Grow(const TWdGlyph& g) {
    if (!IsAlignedImage(g)) {
      row_->textHeight = std::max(row_->textHeight, g.height);
      return;
    }
    // Images taller than the text widen the row. With text height 10 and a centred image of 21, d
    // is 11 and above and below both become 6. A top-aligned image puts its excess below; any
    // other image puts it above, resting on the text's bottom.
    const int32_t d = g.height - row_->textHeight;
    switch (static_cast<const TWdImg&>(g).align) {
      case kAlignCenter:
        row_->above = std::max(row_->above, (d + 1) / 2);
        row_->below = std::max(row_->below, (d + 1) / 2);
        break;
      case kAlignTop:
        row_->below = std::max(row_->below, d);
        break;
      default:
        row_->above = std::max(row_->above, d);
        break;
    }
  }

  // Last index of the unbreakable run that starts at i.
  int RunEnd(int i) const {
    int end = i;
    if (!doc_.Glyph(i)->IsLineBreak()) end = Extend(i);
    // A lone character that may not end a line joins the run that follows it, unless it is the
    // last glyph or a line break follows.
    if (end == i && IsNoEndChar(doc_.Glyph(i)->Code()) && i + 1 <= last_ &&
        !doc_.Glyph(i + 1)->IsLineBreak())
      end = Extend(i + 1);
    return end;
  }

  // Adds the glyphs after `from` that may not be separated from their predecessor; a line break
  // ends the run and belongs to it.
  int Extend(int from) const {
    int end = from;
    // The loop stops after taking in a line break, so the break closes its run.
    while (end + 1 <= last_ && !BreakAllowed(doc_.Glyph(end), *doc_.Glyph(end + 1))) {
      ++end;
      if (doc_.Glyph(end)->IsLineBreak()) break;
    }
    return end;
  }

  TNxWord& doc_;
  std::vector<std::unique_ptr<TWdPage>>& pages_;
  const NxWordSettings& s_;
  int first_ = 0, last_ = -1;
  TWdPage* page_ = nullptr;
  TWdRow* row_ = nullptr;
  int32_t y_ = 0;
  uint8_t align_ = kAlignLeft;
  int32_t indent_ = 0;
};

}  // namespace

bool IsNoBeginChar(uint16_t code) {
  return InList(kNoBegin, code);
}

bool IsNoEndChar(uint16_t code) {
  return InList(kNoEnd, code);
}

void MeasureGlyph(const TNxWord& doc, TWdGlyph& g) {
  switch (g.Type()) {
    case GlyphType::kChar:
    case GlyphType::kVarChar: {
      const auto& c = static_cast<const TWdChar&>(g);
      // A character cell is a square of its size. With size 20, italic, border 2 and shadow 1 the
      // width is 20+4+4+1 = 29 and the height 20+4+1 = 25; ruby would add 10 to the height.
      const int32_t s = c.Size();
      int32_t w = s;
      int32_t h = s;
      if (c.Style().flags & kStyleItalic) w += s / 5;
      if (!c.Style().ruby.empty()) h += std::max(1, s / 2);
      const int32_t b = c.BorderWidth();
      const int32_t d = c.ShadowOffset();
      g.width = w + 2 * b + d;
      g.height = h + 2 * b + d;
      break;
    }
    case GlyphType::kImg: {
      // Without an image-size callback an image measures 0 by 0.
      const auto size = doc.imageSize ? doc.imageSize(static_cast<const TWdImg&>(g).path)
                                      : std::pair<int32_t, int32_t>{0, 0};
      // Hardened: image sizes are taken as 0..65535 so that rows of them cannot overflow.
      g.width = std::clamp(size.first, 0, 65535);
      g.height = std::clamp(size.second, 0, 65535);
      break;
    }
    case GlyphType::kSpace:
      // A space keeps the width it already has but adds no height to its row.
      g.height = 0;
      break;
    default:
      g.width = 0;
      g.height = 0;
      break;
  }
}

bool BreakAllowed(const TWdGlyph* p, const TWdGlyph& g) {
  // The rules are tried in order: two no-break glyphs, two glyphs of the same ruby, or two
  // single-byte word characters are never separated.
  if (p && p->NoBreak() && g.NoBreak()) return false;
  if (p && !g.Ruby().empty() && p->Ruby() == g.Ruby()) return false;
  const uint16_t pc = p ? p->Code() : 0;
  const uint16_t gc = g.Code();
  if (p && SingleByteWordChar(pc) && SingleByteWordChar(gc)) return false;
  // Otherwise a break is allowed with no predecessor or after a space. It is refused before a
  // space that follows a non-space and before any no-begin character.
  return (!p || pc == ' ' || gc != ' ') && !IsNoBeginChar(gc);
}

void LayoutRow(TWdRow& row) {
  const int32_t span = row.rightLimit - row.leftLimit;
  int32_t start = row.leftLimit;
  // Right rows start where they end at the right limit, and centred rows split the free span. With
  // span 100 and width 60, they start at 40 and 20.
  if (row.align == kAlignRight) start = row.rightLimit - row.width;
  if (row.align == kAlignCenter) start = row.leftLimit + (span - row.width) / 2;
  // Adding the start turns width into the right edge of the row's last glyph.
  row.width += start;
  int32_t x = start;
  int32_t t = 0;
  for (TWdGlyph* g : row.Children()) {
    g->x = x;
    x += g->width;
    if (!IsAlignedImage(*g)) t = std::max(t, g->height);
  }
  int32_t above = 0;
  int32_t below = 0;
  for (TWdGlyph* g : row.Children()) {
    if (!IsAlignedImage(*g)) continue;
    // This applies the same rule as Grow, computed again from the row's children alone.
    const int32_t d = g->height - t;
    switch (static_cast<const TWdImg&>(*g).align) {
      case kAlignCenter:
        above = std::max(above, (d + 1) / 2);
        below = std::max(below, (d + 1) / 2);
        break;
      case kAlignTop:
        below = std::max(below, d);
        break;
      default:
        above = std::max(above, d);
        break;
    }
  }
  row.textHeight = t;
  row.above = above;
  row.below = below;
  row.height = t + above + below;
  for (TWdGlyph* g : row.Children()) {
    const uint8_t imgAlign = IsAlignedImage(*g) ? static_cast<const TWdImg&>(*g).align : uint8_t{0};
    // Glyphs without height sit at the top of the text band, centred images are centred on it, and
    // top images start at it. Everything else rests on the band's bottom.
    if (g->height == 0)
      g->y = above;
    else if (imgAlign == kAlignCenter)
      g->y = above + (t - g->height) / 2;
    else if (imgAlign == kAlignTop)
      g->y = above;
    else
      g->y = row.height - below - g->height;
  }
}

void LayoutPage(const TNxWord& doc, TWdPage& page) {
  int32_t h = 0;
  for (int i = 0; i < page.RowCount(); ++i) {
    TWdRow& r = *page.Row(i);
    LayoutRow(r);
    // The page's height is the lowest row bottom, so the line spacing after the last row is not
    // counted.
    h = std::max(h, r.y + r.height);
  }
  page.height = h;
  page.width = doc.settings.width;
}

void LayoutGlyphs(TNxWord& doc, std::vector<std::unique_ptr<TWdPage>>& pages, int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, doc.Count() - 1);
  // Only pages appended by this call are widened and laid out; earlier pages in the vector stay as
  // they were.
  const size_t firstPage = pages.size();
  RowFiller(doc, pages).Run(first, last);
  // Hardened: an unlimited width is fixed to the widest row before the rows are aligned, so
  // right and centred rows are aligned against the text's own width.
  if (doc.settings.width == 0) {
    int32_t widest = 0;
    for (size_t p = firstPage; p < pages.size(); ++p)
      for (int i = 0; i < pages[p]->RowCount(); ++i)
        widest = std::max(widest, pages[p]->Row(i)->width);
    // The document's width is overwritten, so later layouts of the same document use this width
    // rather than an unlimited one.
    doc.settings.width = widest;
    for (size_t p = firstPage; p < pages.size(); ++p)
      for (int i = 0; i < pages[p]->RowCount(); ++i)
        pages[p]->Row(i)->rightLimit = widest;
  }
  for (size_t p = firstPage; p < pages.size(); ++p)
    LayoutPage(doc, *pages[p]);
}

void LayoutDocument(TNxWord& doc) {
  doc.ClearPages();
  LayoutGlyphs(doc, doc.pages, 0, doc.Count() - 1);
}

TWdGlyph* HitTest(const TWdPage& page, int32_t x, int32_t y) {
  for (int i = 0; i < page.RowCount(); ++i) {
    const TWdRow& r = *page.Row(i);
    if (!r.AbsRect().Contains(x, y)) continue;
    for (TWdGlyph* g : r.Children()) {
      // Only glyphs at full visibility, above 254, can be hit. Rows are tested first, which skips
      // the glyphs of rows away from the point.
      if (!g->IsVisible() || static_cast<const TWdReal*>(g)->Visibility() <= 254) continue;
      if (g->AbsRect().Contains(x, y)) return g;
    }
  }
  return nullptr;
}

}  // namespace kova
