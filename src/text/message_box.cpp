/*
 * Lays text out into pages of glyphs, either from the text property or from message data
 * (text-block references and history elements), and types the current page glyph by glyph. Each
 * update spends a wait budget and fades typed glyphs in. Characters are rendered into a colour
 * atlas and a mask atlas shared by the document, then drawn clipped to the box, with images drawn
 * from their image lists. Page start, typing progress, page end, notify events and link clicks are
 * posted as script events, and history and reading aloud go through the owner's services. SetText
 * or BuildFromMessageData builds doc_.pages and ResetPage prepares the typing state that Update,
 * TypePage, TypeGlyphs, FadeGlyphs and DeliverEvents then advance. The saved record carries that
 * typing state, restored only onto matching pages.
 */
#include "text/message_box.h"

#include <algorithm>
#include <limits>

#include "common/bytes.h"
#include "common/colour.h"
#include "common/error.h"
#include "gfx/dibx.h"
#include "gfx/vell_collection.h"
#include "scene/images.h"
#include "scene/scene.h"
#include "scene/services.h"
#include "text/font_pixels.h"
#include "text/history.h"
#include "text/layout.h"
#include "text/text_history.h"
#include "text/text_lines.h"

namespace kova {
namespace {

// The eight handler strings of the saved record, in their order. The last three are kept as
// they were read and written back in place.
enum HandlerString : size_t {
  // Indices into handlers8_. HandlerSlotOf maps property codes onto the first five, and
  // kHandlerStrings is the number saved and loaded, in this order.
  kOnPlayStart = 0,
  kOnPlaying = 1,
  kOnPlayEnd = 2,
  kOnNotify = 3,
  kOnLink = 4,
  kHandlerStrings = 8,
};

// Versions of the box's data that add fields.
constexpr int kIdleHandlerVersion = 104;
// Records older than this load layoutOffset_ as 0; records older than kLinkOnlyVersion leave
// captureLink_ as it was.
constexpr int kLayoutOffsetVersion = 113;
constexpr int kLinkOnlyVersion = 120;

// The layout of the typing-state block: a version byte, then per page the typing position,
// budgets, flags, event text and each glyph's visibility.
constexpr uint8_t kTypingBlockVersion = 1;

// Adds in 64 bits and clamps to the int32 range, so SatAdd(INT32_MAX, 1) gives INT32_MAX and
// SatAdd(0, -5) gives -5. Budgets, fades, visibilities and row positions use it so large waits or
// offsets saturate instead of wrapping.
int32_t SatAdd(int32_t a, int64_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
}

// Characters and images: the glyphs that are typed, faded and drawn.
TWdReal* AsReal(TWdGlyph* g) {
  // Null and glyphs for which IsVisible is false give null, so callers test and cast in one step.
  return g && g->IsVisible() ? static_cast<TWdReal*>(g) : nullptr;
}
const TWdReal* AsReal(const TWdGlyph* g) {
  return g && g->IsVisible() ? static_cast<const TWdReal*>(g) : nullptr;
}
bool IsChar(const TWdGlyph* g) {
  // Variable characters count as characters too, so they are rendered, typed into the progress
  // text and read like plain ones.
  return g && (g->Type() == GlyphType::kChar || g->Type() == GlyphType::kVarChar);
}
const TWdChar* AsChar(const TWdGlyph* g) {
  return IsChar(g) ? static_cast<const TWdChar*>(g) : nullptr;
}
TWdChar* AsChar(TWdGlyph* g) {
  return IsChar(g) ? static_cast<TWdChar*>(g) : nullptr;
}

// The wait a glyph adds when it is typed.
int32_t WaitOf(const TWdGlyph& g) {
  // Visible glyphs and variable glyphs carry a wait; every other glyph adds none and is typed in
  // the same tick as the glyph before it.
  if (const TWdReal* r = AsReal(&g)) return r->wait;
  if (g.Type() == GlyphType::kVar) return static_cast<const TWdOpeVar&>(g).wait;
  return 0;
}

// The glyph typed after (row, glyph) on the page, or none.
const TWdGlyph* GlyphAfter(const TWdPage& page, int32_t row, int32_t glyph) {
  // Looks first at the next glyph in the same row, then at the first glyph of each later row,
  // skipping empty rows. For example, after glyph 2 of a three-glyph row 0 it gives glyph 0 of the
  // next non-empty row, and after the last glyph of the page it gives none.
  for (int32_t r = row, g = glyph + 1; r < page.RowCount(); ++r, g = 0)
    if (g < page.Row(r)->Count()) return page.Row(r)->Child(g);
  return nullptr;
}

}  // namespace

TKovaMes::TKovaMes(TKovaBaseList* owner) : TKovaControl(owner) {
  // Starts antialiased, and with pageBreak set: the caret, invalidation and drawing then ignore
  // the page's scroll.
  doc_.settings.quality = kQuality65;
  doc_.settings.pageBreak = 1;
  // Events the document raises go to OnDocumentEvent, which posts them to the notify handler.
  doc_.onEvent = [this](TNxWord&, const std::string& value) { OnDocumentEvent(value); };
}

TKovaMes::~TKovaMes() {
  // Stops any reading aloud of this box's id, so the reader is not left speaking for a deleted
  // box.
  StopReading();
}

TFontPixelManager* TKovaMes::Glyphs() const {
  // None when the box has no owner or the owner has no services; Reader and History follow the
  // same rule.
  return owner_ && owner_->Services() ? owner_->Services()->glyphs : nullptr;
}

ReadAloud* TKovaMes::Reader() const {
  return owner_ && owner_->Services() ? owner_->Services()->readAloud : nullptr;
}

void TKovaMes::ReadPageAloud() {
  // The history shown in a box is no page being typed; reading all of it at once would drown the
  // story.
  ReadAloud* reader = Reader();
  if (reader && CurrentPage() && !historyDisplay_)
    reader->ReadPage(Id(), SpokenText(reader->ReadsRuby()));
}

void TKovaMes::StopReading() {
  if (ReadAloud* reader = Reader()) reader->Stop(Id());
}

TextHistory* TKovaMes::History() const {
  return owner_ && owner_->Services() ? owner_->Services()->history : nullptr;
}

TWdPage* TKovaMes::CurrentPage() const {
  // page_ is -1 while there is no page to show, and any out-of-range value also gives none.
  if (page_ < 0 || page_ >= PageCount()) return nullptr;
  return doc_.pages[static_cast<size_t>(page_)].get();
}

// ---- Text and pages ----

void TKovaMes::ConfigureDocument() {
  // Copies the box size into the layout settings; it runs before every layout, so a resized box
  // wraps at its new width.
  doc_.settings.width = width_;
  doc_.settings.height = height_;
  SceneServices* sv = owner_ ? owner_->Services() : nullptr;
  // The default wait comes from the services' textWait callback, or 50 when there is none.
  doc_.defaultWait = sv && sv->textWait ? sv->textWait() : 50;
  // The callbacks capture this and read the owner's services on each call rather than keeping
  // them.
  doc_.evaluate = [this](const std::string& e) -> std::optional<std::string> {
    SceneServices* s = owner_ ? owner_->Services() : nullptr;
    if (!s || !s->evaluateText) return std::nullopt;
    return s->evaluateText(e);
  };
  doc_.imageSize = [this](const std::string& path) -> std::pair<int32_t, int32_t> {
    TKovaImageList* list = ImageOf(path);
    // An image that cannot be loaded lays out as 0×0.
    return list ? std::pair{list->Width(), list->Height()} : std::pair{0, 0};
  };
}

void TKovaMes::SetText(const std::string& text) {
  // Commits the history of the text shown so far under this box's name before the text is
  // replaced. Only the history elements of the message data are cleared here, not its references.
  Invalidate();
  mesData_.elements.Clear();
  text_ = text;
  if (TextHistory* h = History()) h->Commit(GetName());
  layoutOffset_ = 0;
  hovered_ = nullptr;
  page_ = -1;
  ConfigureDocument();
  doc_.ClearPages();
  doc_.SetText(SplitTextLines(text));
  doc_.ExpandVars();
  LayoutDocument(doc_);
  // Text that lays out into no pages leaves page_ at -1 and silences the reader.
  if (doc_.pages.empty()) {
    StopReading();
    return;
  }
  // The first page is reset, then its page-start event is posted, then it is read aloud.
  page_ = 0;
  ResetPage(*doc_.pages.front());
  FirePageStart();
  ReadPageAloud();
}

void TKovaMes::RebuildFromMessageData() {
  // Commits this box's history first; BuildFromMessageData alone does not, and loading and
  // relayout use that form.
  if (TextHistory* h = History()) h->Commit(GetName());
  BuildFromMessageData();
}

void TKovaMes::BuildFromMessageData() {
  Invalidate();
  hovered_ = nullptr;
  page_ = -1;
  ConfigureDocument();
  doc_.ClearPages();
  // historyDisplay_ is passed as useRowHeights: in history display, references stack by the bottom
  // of their rows instead of their box heights.
  mesData_.BuildPages(doc_, doc_.pages, historyDisplay_, layoutOffset_,
                      TextPagesOf(owner_ ? owner_->Services() : nullptr));
  // Every page starts untyped and page_ stays -1, so the caller picks the page to show.
  for (auto& p : doc_.pages) ResetPage(*p);
}

void TKovaMes::RelayoutText() {
  // A layout setting changed: the pages are laid out again and the page shown stays, fully
  // typed, since its glyphs may have moved to other pages.
  if (doc_.Count() == 0) return;
  const int32_t shown = page_;
  if (mesData_.IsEmpty()) {
    Invalidate();
    hovered_ = nullptr;
    ConfigureDocument();
    LayoutDocument(doc_);
  } else {
    BuildFromMessageData();  // text from references is laid out the way it was built
  }
  page_ = shown;
  // The page shown is kept where it still exists. For example, page 5 after a relayout into 3
  // pages becomes page 2, and no pages gives -1.
  page_ = doc_.pages.empty() ? -1 : std::clamp(page_, 0, PageCount() - 1);
  for (auto& p : doc_.pages) {
    ResetPage(*p);
    // Moving the typing row past the last row, with the finished flags set, makes TypePage treat
    // the page as done without posting the end event again.
    p->typing.row = p->RowCount();
    p->typing.finished = p->typing.finishedReported = true;
    for (int r = 0; r < p->RowCount(); ++r)
      for (TWdGlyph* g : p->Row(r)->Children())
        if (TWdReal* real = AsReal(g)) real->SetVisibility(255);
  }
  Invalidate();
}

void TKovaMes::GoToPage(int32_t i) {
  // Out-of-range indices and the page already shown are ignored, so nothing is committed or fired
  // for them.
  if (i < 0 || i >= PageCount() || i == page_) return;
  TextHistory* h = History();
  if (h) h->Commit(GetName());
  Invalidate();
  SetHoverLink(nullptr);
  // The scroll is reset before the page-start event is posted, so the handler sees the new page at
  // the top.
  page_ = i;
  TWdPage& page = *CurrentPage();
  page.typing.scroll = 0;
  FirePageStart();
  // History is recorded only while read marking is on with a key, and that happens before
  // ResetPage.
  if (readState_ == kReadOn && !readKey_.empty()) RecordPage();
  ResetPage(page);
  ReadPageAloud();
}

void TKovaMes::RecordPage() {
  TWdPage& page = *CurrentPage();
  // The values of the page also replace the values of every history element, so a rebuild expands
  // variables as they were on this page.
  const std::string values = PageValues(page);
  for (auto& e : mesData_.elements.elements) e.values = values;
  TextHistory* h = History();
  if (!h) return;
  int32_t first = -1, last = -1;
  for (int r = 0; r < page.RowCount(); ++r)
    for (const TWdGlyph* g : page.Row(r)->Children()) {
      // Glyphs with a negative index are skipped. first and last are the document units of the
      // first and last indexed glyphs in row order; a page with none records 0 and -1.
      if (g->Index() < 0) continue;
      const int32_t units = doc_.IndexToUnits(g);
      if (first < 0) first = units;
      last = units;
    }
  h->Record(GetName(), width_, height_, readKey_, values, page_, std::max(first, 0), last,
            readNumber_);
  h->SetPending(GetName(), readKey_, page_, readNumber_);
}

// Gives one expression=value line per distinct variable expression, in order of first appearance.
// For example, expression a with value x CR LF y gives the line a=x, 0x01, y.
std::string TKovaMes::PageValues(const TWdPage& page) const {
  std::vector<std::string> lines;
  std::vector<std::string> seen;
  for (int r = 0; r < page.RowCount(); ++r)
    for (const TWdGlyph* g : page.Row(r)->Children()) {
      if (g->Type() != GlyphType::kVar) continue;
      const auto& v = static_cast<const TWdOpeVar&>(*g);
      if (std::find(seen.begin(), seen.end(), v.expression) != seen.end()) continue;
      seen.push_back(v.expression);
      std::string value = v.value;
      // Line breaks inside a value are kept as 0x01, which the value list turns back.
      std::replace(value.begin(), value.end(), '\r', '\x01');
      value.erase(std::remove(value.begin(), value.end(), '\n'), value.end());
      lines.push_back(v.expression + "=" + value);
    }
  return JoinTextLines(lines);
}

void TKovaMes::FirePageStart() {
  const std::string& handler = handlers8_[kOnPlayStart];
  if (handler.empty() || !owner_) return;
  TextHistory* h = History();
  // The handler gets "1" when the history says this page of the marked text was already read, and
  // "0" otherwise, including when marking is off.
  const bool read = readState_ == kReadOn && !readKey_.empty() && h &&
                    h->IsRead(readKey_, readNumber_, page_);
  owner_->Events().Post(Id(), handler, {read ? "1" : "0"}, static_cast<uint8_t>(PR_ONPLAYSTART));
  // Makes the next Update do nothing but count this down, so typing does not start in the same
  // tick that posts the event.
  skipTicks_ = 1;
}

// Puts the page back to untyped: position, budget and fade are zero, all fades and animations are
// cleared, and every visible glyph is hidden. The scroll is kept.
void TKovaMes::ResetPage(TWdPage& page) {
  TWdPage::PageTyping& t = page.typing;
  t.row = 0;
  t.glyph = 0;
  t.budget = 0;
  t.fade = 0;
  // With a fade time, one skip tick comes before typing starts; TypePage spends it.
  t.skip = fadeTime_ > 0 ? 1 : 0;
  t.finished = false;
  t.finishedReported = false;
  t.eventLastTick = false;
  t.renderPending = true;
  t.fading.clear();
  t.animated.clear();
  t.eventText.clear();
  for (int r = 0; r < page.RowCount(); ++r)
    for (TWdGlyph* g : page.Row(r)->Children())
      if (TWdReal* real = AsReal(g)) real->SetVisibility(0);
  caretX_ = caretY_ = caretHeight_ = 0;
  Invalidate();
}

bool TKovaMes::PageFinished() const {
  const TWdPage* p = CurrentPage();
  // Events still waiting to be delivered do not count here; only rows typed and fades done do.
  return p && p->typing.row >= p->RowCount() && p->typing.fading.empty();
}

bool TKovaMes::Playing() const {
  const TWdPage* p = CurrentPage();
  // Stays true on every page but the last, even once that page is fully typed.
  return p && (page_ < PageCount() - 1 || !PageFinished());
}

void TKovaMes::SetReadMark(ReadState state, const std::string& key, int32_t number) {
  readState_ = state;
  readKey_ = key;
  readNumber_ = number;
}

// ---- Rendering into the atlases ----

void TKovaMes::RenderPage(TWdPage& page) {
  // The pending flag is cleared first, so a page is rendered once per request even when there is
  // no glyph manager.
  page.typing.renderPending = false;
  TFontPixelManager* glyphs = Glyphs();
  const int32_t w = std::max(1, doc_.settings.width);
  const int32_t h = std::max(1, page.height);
  // Both atlases are the document width by the page height, at least 1×1, and are reallocated only
  // when that size changes; they are cleared on every render.
  if (doc_.glyphAtlas.Width() != w || doc_.glyphAtlas.Height() != h) {
    doc_.glyphAtlas.SetSize(w, h, 32);
    doc_.maskAtlas.SetSize(w, h, 8);
  }
  doc_.glyphAtlas.Fill(0);
  doc_.maskAtlas.Fill(0);
  if (!glyphs) return;
  glyphs->SetQualityMode(doc_.settings.quality);
  // Only characters are rendered into the atlases; images are drawn from their image lists in
  // DrawGlyph.
  for (int r = 0; r < page.RowCount(); ++r) {
    const TWdRow& row = *page.Row(r);
    for (TWdGlyph* g : row.Children()) {
      TWdChar* ch = AsChar(g);
      if (!ch) continue;
      ch->atlasRect = RenderChar(*glyphs, row, *ch);
    }
  }
}

Rect TKovaMes::RenderChar(TFontPixelManager& glyphs, const TWdRow& row, const TWdChar& ch) {
  TCustomDIBX& colour = doc_.glyphAtlas;
  TCustomDIBX& mask = doc_.maskAtlas;
  const DecorateValues& style = ch.Style();
  const int32_t size = std::max(1, ch.Size());
  // Link characters are always underlined, in addition to their own style.
  const uint8_t flags = static_cast<uint8_t>(style.flags | (ch.link.empty() ? 0 : kStyleUnderline));
  const int32_t b = std::max(0, ch.BorderWidth()), d = std::max(0, ch.ShadowOffset());
  const auto native = [&colour](ColorRef c) {
    return static_cast<uint32_t>(colour.NativeColor(c < 0 ? 0 : c));
  };
  const uint32_t text = native(ch.Color()), border = native(ch.BorderColor()),
                 shadow = native(ch.ShadowColor());
  // A neighbour counts as alike only when it is a character with the same outline width, shadow
  // offset and both colours. Compose receives, for the next and for the previous glyph, whether it
  // is not alike.
  const auto sameLook = [&ch](const TWdGlyph* n) {
    const TWdChar* o = AsChar(n);
    return o && o->BorderWidth() == ch.BorderWidth() && o->ShadowOffset() == ch.ShadowOffset() &&
           o->BorderColor() == ch.BorderColor() && o->ShadowColor() == ch.ShadowColor();
  };
  const int32_t left = row.x + ch.x, top = row.y + ch.y;
  const int32_t ruby = style.ruby.empty() ? 0 : RubySize(size);
  // The cell starts below the ruby band, so the band above the character stays free for the ruby.
  const Rect cell{left, top + ruby, left + ch.width, top + ch.height};
  std::shared_ptr<const TFontPixel> pixel = glyphs.GetGlyph(ch.Code(), ch.FontName(), flags, size);
  Rect touched = Compose(*pixel, colour, mask, true, shadow, border, text, !sameLook(ch.Next()),
                         !sameLook(ch.Prev()), d, b, cell);
  // The first character of a ruby group draws the group's ruby above it.
  const TWdGlyph* prev = ch.Prev();
  if (ruby > 0 && !(prev && prev->Ruby() == style.ruby)) {
    // The ruby is spread over the full width of the run of glyphs sharing it, summed in 64 bits
    // and clamped to INT32_MAX before placing.
    int64_t groupWidth = 0;
    for (const TWdGlyph* g = &ch; g && g->Ruby() == style.ruby; g = g->Next())
      groupWidth += g->width;
    const std::vector<uint16_t> codes = CharCodes(style.ruby);
    // Ruby glyphs keep only bold and italic, never underline, at the ruby size.
    const uint8_t rubyFlags = style.flags & (kStyleBold | kStyleItalic);
    const auto n = static_cast<int32_t>(codes.size());
    // k counts from 1, as RubyX takes it; the last RubyX argument is whether the code is above
    // 0xFF.
    for (int32_t k = 1; k <= n; ++k) {
      const uint16_t code = codes[static_cast<size_t>(k - 1)];
      const int32_t x = RubyX(k, n, static_cast<int32_t>(std::min<int64_t>(groupWidth, INT32_MAX)),
                              left, ruby, code > 0xFF);
      std::shared_ptr<const TFontPixel> rp = glyphs.GetGlyph(code, ch.FontName(), rubyFlags, ruby);
      // Each ruby cell is ruby + 2×outline + shadow wide, so the outline and shadow fit inside it.
      const Rect rubyCell{x, top, x + ruby + 2 * b + d, top + ruby};
      touched = touched.Union(Compose(*rp, colour, mask, true, shadow, border, text, true, true, d,
                                      b, rubyCell));
    }
  }
  return touched;
}

// ---- Typing ----

bool TKovaMes::Update() {
  // The base update runs only while motion_ is set, and its result is what this method returns on
  // every path.
  const bool scrap = motion_ ? TKovaControl::Update() : false;
  if (!owner_) return scrap;
  if (skipTicks_ > 0) {
    --skipTicks_;
    return scrap;
  }
  TWdPage* page = CurrentPage();
  if (!page) return scrap;
  // Hardened: while the running command holds events back, the page-start call cannot run, so
  // the box types on instead of waiting for it for ever.
  SceneServices* sv = owner_->Services();
  const bool blocked = sv && sv->eventsBlocked && sv->eventsBlocked();
  // While a page-start event of this box is still pending, typing waits for it unless the services
  // report events as blocked.
  if (!blocked && owner_->Events().Has(Id(), static_cast<uint8_t>(PR_ONPLAYSTART))) return scrap;
  if (page->typing.renderPending) {
    RenderPage(*page);
    Invalidate();
  }
  // The owner's frame delta is the time that passes for typing and fading in this tick.
  const PageStep step = TypePage(*page, owner_->FrameDelta());
  // The text typed in this tick (characters, with "*" for each image) goes to the playing handler.
  if (!step.typed.empty() && !handlers8_[kOnPlaying].empty())
    owner_->Events().Post(Id(), handlers8_[kOnPlaying], {step.typed},
                          static_cast<uint8_t>(PR_ONPLAYING));
  // TypePage reports a page finished once, so history is committed and the end event posted once
  // per reset of the page.
  if (step.finished) {
    if (TextHistory* h = History()) h->CommitPending(GetName());
    if (!handlers8_[kOnPlayEnd].empty())
      owner_->Events().Post(Id(), handlers8_[kOnPlayEnd], {}, static_cast<uint8_t>(PR_ONPLAYEND));
  }
  return scrap;
}

TKovaMes::PageStep TKovaMes::TypePage(TWdPage& page, int32_t delta) {
  TWdPage::PageTyping& t = page.typing;
  PageStep step;
  const bool rowsLeft = t.row < page.RowCount();
  // The finish is reported on the first tick after the last row is typed and the last fade has
  // ended.
  if (!rowsLeft && t.fading.empty()) {
    t.finished = true;
    if (!t.finishedReported) {
      t.finishedReported = true;
      step.finished = true;
    }
    return step;
  }
  // The skip tick of a fresh page comes before its first typing tick; that first typing tick
  // types the first glyph at once.
  if (t.skip > 0) {
    --t.skip;
    return step;
  }
  int32_t d = delta;
  if (rowsLeft && !paused_ && !textPaused_ && t.eventText.empty()) {
    // The first typing tick of a page types at once: budget, fade and time are zeroed, so the
    // first glyph appears at the start of its fade.
    if (t.row == 0 && t.glyph == 0) {
      t.budget = 0;
      t.fade = 0;
      d = 0;
    }
    // The tick after an event glyph was typed gets no time, so the glyphs after an event do not
    // catch up on time spent delivering it.
    if (t.eventLastTick) d = 0;
    t.eventLastTick = false;
    // TypeGlyphs types while the budget is at most zero. With rate 256 and a wait of 50, the
    // budget goes to 50 after a glyph, then 34, 18, 2 and -14 over ticks of 16, and the next glyph
    // is typed on that fourth tick.
    t.budget = SatAdd(t.budget, -int64_t{d});
    TypeGlyphs(page, step);
  }
  // Fading goes on while typing is paused or waiting for events, using the same adjusted time.
  FadeGlyphs(page, d);
  for (TWdGlyph* g : t.animated) {
    auto* img = static_cast<TWdImg*>(g);
    TKovaImageList* list = ImageOf(img->path);
    if (list && list->Count() > 1 && list->Advance(d)) InvalidateGlyph(*g);
  }
  // Collected events are delivered only once every typed glyph has faded in.
  if (!t.eventText.empty() && t.fading.empty()) DeliverEvents(page);
  return step;
}

bool TKovaMes::TypeGlyphs(TWdPage& page, PageStep& step) {
  TWdPage::PageTyping& t = page.typing;
  // The rate is out of 256 and negative rates count as 0. A positive wait is scaled by it (wait 40
  // at rate 128 adds 20), and a negative wait adds its absolute value unscaled. At rate 0,
  // positive waits add nothing, so the page types in one tick.
  const int64_t rate = std::max(0, textRate_);
  const std::string& onNotify = handlers8_[kOnNotify];
  while (t.row < page.RowCount() && t.budget <= 0) {
    const TWdRow& row = *page.Row(t.row);
    if (t.glyph >= row.Count()) {
      ++t.row;
      t.glyph = 0;
      continue;
    }
    const int32_t height = doc_.settings.height;
    // A row whose top lies more than the box height below the scroll is not typed yet. The
    // position is kept, so typing resumes once the page scrolls far enough.
    if (height > 0 && int64_t{row.y} - t.scroll > height) return false;
    TWdGlyph& g = *row.Child(t.glyph);
    if (TWdReal* real = AsReal(&g)) {
      // A typed glyph starts invisible and fades in from FadeGlyphs; animated images also join the
      // list stepped each tick.
      real->SetVisibility(0);
      t.fading.push_back(&g);
      if (g.Type() == GlyphType::kImg) {
        TKovaImageList* list = ImageOf(static_cast<TWdImg&>(g).path);
        if (list && list->Count() > 1) t.animated.push_back(&g);
      }
    }
    const int32_t w = WaitOf(g);
    t.budget = SatAdd(t.budget, w >= 0 ? int64_t{w} * rate / 256 : -int64_t{w});
    const TWdGlyph* next = GlyphAfter(page, t.row, t.glyph);
    ++t.glyph;
    PlaceCaret(page, g, next);
    if (const TWdChar* ch = AsChar(&g))
      step.typed += ch->Text();
    else if (g.Type() == GlyphType::kImg)
      step.typed += "*";
    // Event glyphs are collected only when a notify handler is set, joined by tabs. Typing stops
    // at an end flag or after the last of a run of consecutive event glyphs, so a run is delivered
    // together.
    if (g.Type() == GlyphType::kEvent && !onNotify.empty()) {
      const auto& ev = static_cast<const TWdOpeEvent&>(g);
      if (!t.eventText.empty()) t.eventText += '\t';
      t.eventText += ev.value;
      t.eventLastTick = true;
      if (ev.end || !next || next->Type() != GlyphType::kEvent) return true;
    }
  }
  return true;
}

// The caret sits before the next glyph to type, or after the right edge of the last glyph typed
// when nothing follows. It takes that glyph's row top and height, less the scroll when pages do
// not break.
void TKovaMes::PlaceCaret(const TWdPage& page, const TWdGlyph& typed, const TWdGlyph* next) {
  const int32_t scroll = doc_.settings.pageBreak ? 0 : page.typing.scroll;
  const TWdGlyph& at = next ? *next : typed;
  const auto* row = static_cast<const TWdRow*>(at.Parent());
  if (!row) return;
  caretX_ = row->x + at.x + (next ? 0 : at.width);
  caretY_ = row->y - scroll;
  caretHeight_ = row->height;
}

void TKovaMes::FadeGlyphs(TWdPage& page, int32_t delta) {
  TWdPage::PageTyping& t = page.typing;
  // fade gathers time × 256, and each whole fadeTime_ of it adds one step of visibility. With
  // fadeTime_ 100 and a tick of 16, 4096 gives step 40 and leaves 96 for the next tick. With no
  // fade time the step is 255, so glyphs appear fully at once.
  t.fade = SatAdd(t.fade, int64_t{delta} * 256);
  const int32_t step = fadeTime_ > 0 ? t.fade / fadeTime_ : 255;
  if (step <= 0) return;
  t.fade %= std::max(1, fadeTime_);
  std::erase_if(t.fading, [&](TWdGlyph* g) {
    TWdReal& real = static_cast<TWdReal&>(*g);
    real.SetVisibility(SatAdd(real.Visibility(), step));
    InvalidateGlyph(*g);
    // A glyph leaves the fading list once its visibility passes 254.
    return real.Visibility() > 254;
  });
}

void TKovaMes::DeliverEvents(TWdPage& page) {
  // The text is moved out and cleared before the handlers run, so events raised while delivering
  // start a new text.
  std::string text = std::move(page.typing.eventText);
  page.typing.eventText.clear();
  size_t start = 0;
  // Each tab-separated part goes to onEvent in order, so "a", tab, "b" gives two events, "a" then
  // "b".
  for (size_t tab = text.find('\t'); ; tab = text.find('\t', start)) {
    const std::string part = text.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
    if (doc_.onEvent) doc_.onEvent(doc_, part);
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
}

void TKovaMes::OnDocumentEvent(const std::string& value) {
  const std::string& handler = handlers8_[kOnNotify];
  if (handler.empty() || !owner_) return;
  // A value spanning lines reaches the handler as one argument per line.
  owner_->Events().Post(Id(), handler, SplitTextLines(value), static_cast<uint8_t>(PR_ONNOTIFY));
}

void TKovaMes::InvalidateGlyph(const TWdGlyph& g) {
  const TWdPage* page = CurrentPage();
  if (!page) return;
  const auto* row = static_cast<const TWdRow*>(g.Parent());
  if (!row) return;
  // Adds the character's atlas rectangle, which covers outline, shadow and ruby beyond the cell.
  // The result is then moved to screen space by the box origin less the scroll.
  Rect r{row->x + g.x, row->y + g.y, row->x + g.x + g.width, row->y + g.y + g.height};
  if (const TWdChar* ch = AsChar(&g)) r = r.Union(ch->atlasRect);
  const int32_t scroll = doc_.settings.pageBreak ? 0 : page->typing.scroll;
  const int32_t left = ScreenLeft(), top = ScreenTop() - scroll;
  InvalidateRect({left + r.left, top + r.top, left + r.right, top + r.bottom});
}

TKovaImageList* TKovaMes::ImageOf(const std::string& path) {
  auto it = images_.find(path);
  // Failed loads are cached as empty lists, so a missing or damaged path gives none without
  // loading again.
  if (it != images_.end()) return it->second.Empty() ? nullptr : &it->second;
  TKovaImageList& list = images_[path];
  TVellCollection* cache = owner_ && owner_->Services() ? owner_->Services()->pictures : nullptr;
  try {
    // Only picture files are loaded, and only when the services supply a picture cache; any other
    // path stays empty.
    if (cache && IsPictureFile(path)) list.Load(&list, *cache, path, false);
  } catch (const Error&) {
    list.Clear();  // a damaged picture takes no room, as a missing one
  }
  // A loaded list starts at its first frame.
  if (!list.Empty()) list.SetIndex(0);
  return list.Empty() ? nullptr : &list;
}

// ---- Drawing ----

void TKovaMes::Draw(TCustomDIBX& target) {
  TWdPage* page = CurrentPage();
  if (page && IsVisible()) {
    // A page shown before its first update (after a load) is rendered here.
    if (page->typing.renderPending) RenderPage(*page);
    const Rect box = ScreenRect();
    const Rect clip = box.Intersect(target.ClipArea());
    if (!clip.Empty()) {
      // The box's screen origin is stored in the settings, and LinkGlyphAt reads it back.
      doc_.settings.viewX = box.left;
      doc_.settings.viewY = box.top;
      const int32_t originX = box.left;
      const int32_t originY = box.top - (doc_.settings.pageBreak ? 0 : page->typing.scroll);
      const Rect saved = target.UpdateRect();
      const bool hadUpdate = target.UpdateActive();
      // Drawing is limited to the clipped box, and the target's update area is restored
      // afterwards, or cleared when it had none.
      target.SetUpdateRect(clip);
      for (int r = 0; r < page->RowCount(); ++r) {
        const TWdRow& row = *page->Row(r);
        const int32_t rowTop = originY + row.y;
        // Rows wholly above or below the clip are skipped.
        if (rowTop >= clip.bottom || rowTop + row.height <= clip.top) continue;
        for (const TWdGlyph* g : row.Children()) DrawGlyph(target, *g, originX, originY);
      }
      if (hadUpdate)
        target.SetUpdateRect(saved);
      else
        target.ClearUpdate();
    }
  }
  // Child objects are drawn even when the box shows no page or is hidden.
  DrawChildren(target);
}

void TKovaMes::DrawGlyph(TCustomDIBX& target, const TWdGlyph& g, int32_t originX,
                         int32_t originY) {
  const TWdReal* real = AsReal(&g);
  // Invisible and non-visual glyphs draw nothing, and neither do characters with an empty atlas
  // rectangle.
  if (!real || real->Visibility() == 0) return;
  const int32_t v = real->Visibility();
  if (const TWdChar* ch = AsChar(&g)) {
    const Rect& sr = ch->atlasRect;
    if (sr.Empty()) return;
    const int32_t x = originX + sr.left, y = originY + sr.top;
    // Outlined or shadowed characters copy their rendered colours through the mask. Plain
    // characters fill the mask with the text colour, so the colour atlas is not used for them.
    if (ch->BorderWidth() > 0 || ch->ShadowOffset() > 0) {
      if (v == 255)
        target.DrawMask(x, y, sr, doc_.glyphAtlas, doc_.maskAtlas);
      else
        target.DrawMaskAlpha(x, y, sr, doc_.glyphAtlas, v, doc_.maskAtlas);
    } else {
      const auto c = static_cast<uint32_t>(target.NativeColor(std::max(0, ch->Color())));
      target.FillMask(x, y, v, c, false, false, sr, doc_.maskAtlas);
    }
    return;
  }
  const auto& img = static_cast<const TWdImg&>(g);
  TKovaImageList* list = ImageOf(img.path);
  if (!list || list->Index() < 0) return;
  // The box's opacity scales the glyph's own by the blend value rule.
  int32_t value = v;
  // Box opacity below 255 scales down, so alpha 128 turns 255 into 127. Opacity above 255 is
  // capped at 511 and maps the glyph into 256 to 511, so alpha 384 turns 255 into 383.
  if (alpha_ < 255)
    value = v * std::max(0, alpha_) >> 8;
  else if (alpha_ > 255)
    value = v * (std::min(alpha_, 511) - 256) / 256 + 256;
  if (value <= 0) return;
  const auto* row = static_cast<const TWdRow*>(g.Parent());
  const int i = list->Index();
  const TDIBX& surface = list->Surface(i);
  const TDIBX* mask = list->Mask(i);
  const int64_t key = list->Key(i);
  // The image's colour key is used only when the frame has no mask and the key is not negative.
  target.DrawBlend(originX + row->x + g.x, originY + row->y + g.y, surface.Bounds(), surface,
                   value, mask, false, false, !mask && key >= 0);
}

// ---- Links ----

TWdGlyph* TKovaMes::LinkGlyphAt(Point screen) const {
  const TWdPage* page = CurrentPage();
  if (!page) return nullptr;
  // The hit point is moved into the page by the box origin and the origin Draw last stored.
  const int32_t x = screen.x - ScreenLeft() + doc_.settings.viewX;
  const int32_t y = screen.y - ScreenTop() + doc_.settings.viewY;
  TWdGlyph* g = kova::HitTest(*page, x, y);
  const TWdReal* real = AsReal(g);
  // Only a visible glyph with a link counts; plain text gives none.
  return real && !real->link.empty() ? g : nullptr;
}

namespace {

// The first glyph of the link group g belongs to.
TWdGlyph* GroupStart(TWdGlyph* g) {
  const std::string& link = static_cast<TWdReal*>(g)->link;
  // Walks back while the previous glyph is visible and carries the same link text.
  for (TWdGlyph* p = g->Prev(); p && AsReal(p) && AsReal(p)->link == link; p = p->Prev()) g = p;
  return g;
}

// Calls f on each glyph of the link group starting at `start`.
template <typename F>
void ForGroup(TWdGlyph* start, F f) {
  const std::string link = static_cast<TWdReal*>(start)->link;
  // The link text is copied first, since f may change the glyphs it is compared against.
  for (TWdGlyph* g = start; g && AsReal(g) && AsReal(g)->link == link; g = g->Next())
    f(*AsReal(g));
}

}  // namespace

void TKovaMes::SetHoverLink(TWdGlyph* g) {
  TWdGlyph* start = g ? GroupStart(g) : nullptr;
  // hovered_ always holds the first glyph of its group, so moving within one link changes nothing.
  if (start == hovered_) return;
  if (hovered_) ForGroup(hovered_, [](TWdReal& r) { r.hover = false; });
  hovered_ = start;
  if (hovered_) ForGroup(hovered_, [](TWdReal& r) { r.hover = true; });
  // The hover flags change how glyphs look, so the page is rendered again.
  if (TWdPage* page = CurrentPage()) page->typing.renderPending = true;
  Invalidate();
}

std::string TKovaMes::LinkText(TWdGlyph& g) const {
  std::string text;
  ForGroup(&g, [&text](TWdReal& r) {
    // Images in the link group add nothing to its text.
    if (const TWdChar* ch = AsChar(&r)) text += ch->Text();
  });
  return text;
}

bool TKovaMes::HitsOwnArea(Point p) const {
  // With link capture on, the box counts as hit only over a link glyph, so clicks elsewhere go
  // past it.
  return !captureLink_ || LinkGlyphAt(p) != nullptr;
}

void TKovaMes::DoMouseMove() {
  TKovaBase* s = Screen();
  // Links light up only on a finished page that is not paused; elsewhere the hover is left as it
  // is.
  if (s && !IsPaused() && PageFinished())
    SetHoverLink(LinkGlyphAt({s->mouseX, s->mouseY}));
  TKovaControl::DoMouseMove();
}

void TKovaMes::DoMouseOut() {
  SetHoverLink(nullptr);
  TKovaControl::DoMouseOut();
}

void TKovaMes::DoLButtonDown() {
  const std::string& onLink = handlers8_[kOnLink];
  // A click on a hovered link posts the link event instead of the base handling, but only when
  // none is already pending for this box.
  if (hovered_ && !onLink.empty() && owner_ &&
      !owner_->Events().Has(Id(), static_cast<uint8_t>(PR_ONLINK))) {
    // The first argument is the link's text, followed by each line of the link value.
    std::vector<std::string> args{LinkText(*hovered_)};
    for (std::string& line : SplitTextLines(static_cast<TWdReal*>(hovered_)->link))
      args.push_back(std::move(line));
    owner_->Events().Post(Id(), onLink, std::move(args), static_cast<uint8_t>(PR_ONLINK));
    return;
  }
  TKovaControl::DoLButtonDown();
}

std::string TKovaMes::SpokenText(bool ruby) const {
  const TWdPage* page = CurrentPage();
  std::string text;
  if (!page) return text;
  std::string_view lastRuby;
  for (int r = 0; r < page->RowCount(); ++r)
    for (const TWdGlyph* g : page->Row(r)->Children()) {
      // A run of glyphs under one ruby is read as the ruby, once.
      const std::string_view over = ruby ? g->Ruby() : std::string_view();
      if (!over.empty()) {
        // A run of glyphs under one ruby adds the ruby text once. For example, two glyphs under
        // ruby "ab" followed by "C" read as "abC"; with ruby off the base characters are read.
        if (over != lastRuby) text += over;
        lastRuby = over;
        continue;
      }
      lastRuby = {};
      if (const TWdChar* ch = AsChar(g))
        text += ch->Text();
      else if (g->IsLineBreak())
        text += "\r\n";
    }
  return text;
}

std::string TKovaMes::PageText() const {
  const TWdPage* page = CurrentPage();
  std::string text;
  if (!page) return text;
  for (int r = 0; r < page->RowCount(); ++r)
    for (const TWdGlyph* g : page->Row(r)->Children()) {
      if (const TWdChar* ch = AsChar(g))
        text += ch->Text();
      else if (g->IsLineBreak())
        text += "\r\n";
    }
  return text;
}

// ---- Properties ----

namespace {

// The handler string a property names, or none.
std::optional<size_t> HandlerSlotOf(int code) {
  switch (code) {
    case PR_ONPLAYSTART:
      return kOnPlayStart;
    case PR_ONPLAYING:
      return kOnPlaying;
    case PR_ONPLAYEND:
      return kOnPlayEnd;
    case PR_ONNOTIFY:
      return kOnNotify;
    case PR_ONLINK:
      return kOnLink;
    default:
      return std::nullopt;
  }
}

// Outline and shadow sizes a box accepts (as the markup's BORDER and SHADOW do).
constexpr int32_t kMaxOutline = 64;

}  // namespace

PropValue TKovaMes::GetProp(int code) {
  // Handler properties are answered before the settings are looked at.
  if (auto slot = HandlerSlotOf(code)) return PropValue::Str(handlers8_[*slot]);
  const NxWordSettings& s = doc_.settings;
  const TWdPage* page = CurrentPage();
  switch (code) {
    case PR_TEXT:
      return PropValue::Str(PageText());
    case PR_FONTNAME:
      return PropValue::Str(s.fontName);
    case PR_FONTHEIGHT:
      return PropValue::Int(s.fontSize);
    case PR_LINESPACE:
      return PropValue::Int(s.lineSpacing);
    case PR_FONTCOLOR:
      return PropValue::Int(s.textColor);
    case PR_FONTLINKCOLOR:
      return PropValue::Int(s.linkColor);
    case PR_FONTHOVERCOLOR:
      return PropValue::Int(s.hoverColor);
    case PR_FONTBORDERCOLOR:
      return PropValue::Int(s.borderColor);
    case PR_FONTSHADOWCOLOR:
      return PropValue::Int(s.shadowColor);
    case PR_FONTBORDER:
      return PropValue::Int(s.borderWidth);
    case PR_FONTSHADOW:
      return PropValue::Int(s.shadowOffset);
    case PR_ANTIALIAS:
      return PropValue::Bool(s.quality != kQualityMono);
    case PR_ALPHA:
      return PropValue::Int(alpha_);
    case PR_DELAY:
      return PropValue::Int(fadeTime_);
    case PR_TEXTDELAY:
      return PropValue::Int(textRate_);
    case PR_PAUSED:
      return PropValue::Bool(paused_);
    case PR_TEXTPAUSED:
      return PropValue::Bool(textPaused_);
    case PR_INDEX:
      return PropValue::Int(page_);
    case PR_COUNT:
      return PropValue::Int(PageCount());
    case PR_SCROLLY:
      return PropValue::Int(page ? page->typing.scroll : 0);
    case PR_PLAYING:
      return PropValue::Bool(Playing());
    case PR_CARETX:
      return PropValue::Int(caretX_);
    case PR_CARETY:
      return PropValue::Int(caretY_);
    case PR_CARETHEIGHT:
      return PropValue::Int(caretHeight_);
    case PR_CAPTURELINK:
      return PropValue::Bool(captureLink_);
    case PR_ONIDLE:
      return PropValue::Str(onIdle_);
    default:
      return TKovaControl::GetProp(code);
  }
}

void TKovaMes::SetProp(int code, const PropValue& v) {
  if (auto slot = HandlerSlotOf(code)) {
    handlers8_[*slot] = v.s;
    return;
  }
  NxWordSettings& s = doc_.settings;
  // A setting that moves glyphs lays the text out again; one that only recolours renders the
  // page again.
  const auto layout = [this](auto& field, auto value) {
    // Equal values do nothing, so setting a property to its current value costs no relayout.
    if (field == value) return;
    field = value;
    RelayoutText();
  };
  const auto recolour = [this](auto& field, auto value) {
    if (field == value) return;
    field = value;
    if (TWdPage* page = CurrentPage()) page->typing.renderPending = true;
    Invalidate();
  };
  switch (code) {
    case PR_TEXT:
      SetText(v.s);
      break;
    case PR_WIDTH:
    case PR_HEIGHT:
      TKovaControl::SetProp(code, v);
      // The base class applies the size first; the text is laid out again only when that size
      // differs from the one the layout used.
      if (s.width != width_ || s.height != height_) RelayoutText();
      break;
    case PR_FONTNAME:
      layout(s.fontName, v.s);
      break;
    case PR_FONTHEIGHT:
      layout(s.fontSize, v.i);
      break;
    case PR_LINESPACE:
      layout(s.lineSpacing, v.i);
      break;
    case PR_FONTBORDER:
      // Hardened: outlines are at most 64 pixels, as in the markup.
      layout(s.borderWidth, std::clamp(v.i, 0, kMaxOutline));
      break;
    case PR_FONTSHADOW:
      layout(s.shadowOffset, std::clamp(v.i, 0, kMaxOutline));
      break;
    case PR_FONTCOLOR:
      recolour(s.textColor, v.i);
      break;
    case PR_FONTLINKCOLOR:
      recolour(s.linkColor, v.i);
      break;
    case PR_FONTHOVERCOLOR:
      recolour(s.hoverColor, v.i);
      break;
    case PR_FONTBORDERCOLOR:
      recolour(s.borderColor, v.i);
      break;
    case PR_FONTSHADOWCOLOR:
      recolour(s.shadowColor, v.i);
      break;
    case PR_ANTIALIAS:
      // Antialiasing on selects quality 65 and off selects mono; the page is then rendered again.
      recolour(s.quality, v.b ? int32_t{kQuality65} : int32_t{kQualityMono});
      break;
    case PR_ALPHA:
      if (alpha_ != v.i) {
        alpha_ = v.i;
        Invalidate();
      }
      break;
    case PR_DELAY:
      // Negative fade times count as 0, which shows typed glyphs at once.
      fadeTime_ = std::max(0, v.i);
      break;
    case PR_TEXTDELAY:
      // Typing the rest at once skips the page, and reading it aloud with it.
      if (v.i <= 0 && textRate_ > 0 && Playing() && !PageFinished()) StopReading();
      textRate_ = v.i;
      break;
    case PR_PAUSED:
    case PR_TEXTPAUSED: {
      (code == PR_PAUSED ? paused_ : textPaused_) = v.b;
      TWdPage* page = CurrentPage();
      // Resuming with both pauses off clears the budget, so the next glyph is typed on the next
      // tick.
      if (page && !paused_ && !textPaused_) page->typing.budget = 0;
      break;
    }
    case PR_INDEX:
      GoToPage(v.i);
      break;
    case PR_SCROLLY:
      // The scroll belongs to the current page; with no page the value is dropped.
      if (TWdPage* page = CurrentPage(); page && page->typing.scroll != v.i) {
        page->typing.scroll = v.i;
        Invalidate();
      }
      break;
    case PR_CAPTURELINK:
      captureLink_ = v.b;
      break;
    case PR_ONIDLE:
      onIdle_ = v.s;
      break;
    case PR_COUNT:
    case PR_PLAYING:
    case PR_CARETX:
    case PR_CARETY:
    case PR_CARETHEIGHT:
      break;  // read only
    default:
      TKovaControl::SetProp(code, v);
  }
}

// ---- Saved record ----

void TKovaMes::SaveToStream(ByteWriter& w) const {
  // LoadFromStream reads these fields back in exactly this order.
  TKovaControl::SaveToStream(w);
  doc_.SaveSettings(w);
  // The variables of the page shown go with every element, so that the text laid out again
  // after loading shows the same values.
  TKovaNewMesData data = mesData_;
  if (const TWdPage* page = CurrentPage()) {
    const std::string values = PageValues(*page);
    for (auto& e : data.elements.elements) e.values = values;
  }
  data.SaveToStream(w);
  w.U8(historyDisplay_);
  w.I32(layoutOffset_);
  w.LpString(text_);
  const TWdPage* page = CurrentPage();
  w.I32(page_);
  w.I32(page ? page->typing.scroll : 0);
  w.I32(unnamed_);
  for (const std::string& h : handlers8_) w.LpString(h);
  w.U8(paused_);
  w.U8(textPaused_);
  w.I32(textRate_);
  w.U8(readState_);
  w.LpString(readKey_);
  w.I32(readNumber_);
  w.LpString(onIdle_);
  w.U8(captureLink_);
  ByteWriter typing;
  SaveTyping(typing);
  const Bytes block = typing.Take();
  // The typing state goes in its own length-prefixed block, so a reader can take the block whole
  // and parse it apart from the rest.
  w.U32(static_cast<uint32_t>(block.size()));
  w.Raw(block);
}

void TKovaMes::SaveTyping(ByteWriter& w) const {
  // Per page, the typing fields are followed by the visibility of each visible glyph in row order;
  // LoadTyping checks the page and glyph counts against the pages it has just built.
  w.U8(kTypingBlockVersion);
  w.I32(fadeTime_);
  w.I32(skipTicks_);
  w.U32(static_cast<uint32_t>(doc_.pages.size()));
  for (const auto& page : doc_.pages) {
    const TWdPage::PageTyping& t = page->typing;
    w.I32(t.row);
    w.I32(t.glyph);
    w.I32(t.budget);
    w.I32(t.fade);
    w.I32(t.skip);
    w.I32(t.scroll);
    w.U8(t.finishedReported);
    w.U8(t.eventLastTick);
    w.LpString(t.eventText);
    std::vector<uint8_t> levels;
    for (int r = 0; r < page->RowCount(); ++r)
      for (const TWdGlyph* g : page->Row(r)->Children())
        if (const TWdReal* real = AsReal(g)) levels.push_back(real->Visibility());
    w.U32(static_cast<uint32_t>(levels.size()));
    w.Raw(levels);
  }
}

void TKovaMes::LoadFromStream(ByteReader& r, int version, int depth) {
  TKovaControl::LoadFromStream(r, version, depth);
  doc_.LoadSettings(r, version);
  mesData_.LoadFromStream(r, version);
  // Every field is read before anything is rebuilt, so the stream position does not depend on the
  // layout.
  historyDisplay_ = r.U8() != 0;
  layoutOffset_ = version >= kLayoutOffsetVersion ? r.I32() : 0;
  text_ = r.LpString();
  const int32_t page = r.I32();
  const int32_t scroll = r.I32();
  unnamed_ = r.I32();
  for (std::string& h : handlers8_) h = r.LpString();
  paused_ = r.U8() != 0;
  textPaused_ = r.U8() != 0;
  textRate_ = r.I32();
  const uint8_t state = r.U8();
  // A stored state beyond kShowingHistory loads as kReadOff.
  readState_ = state <= kShowingHistory ? static_cast<ReadState>(state) : kReadOff;
  readKey_ = r.LpString();
  readNumber_ = r.I32();
  if (version >= kIdleHandlerVersion) onIdle_ = r.LpString();
  if (version >= kLinkOnlyVersion) captureLink_ = r.U8() != 0;
  const uint32_t size = r.U32();
  const uint64_t blockOffset = r.FileOffset();
  // The typing block is taken as a span now and parsed after the pages are rebuilt, from its own
  // reader, so a bad block cannot move the outer stream.
  const std::span<const uint8_t> block = r.Span(size);

  // Hardened: a box whose text came from its text property lays that text out again, since its
  // message data holds no reference to rebuild it from.
  hovered_ = nullptr;
  page_ = -1;
  doc_.ClearPages();
  doc_.Clear();
  // Message data is rebuilt as it was built before; a box without message data lays its text
  // property out again.
  if (!mesData_.IsEmpty()) {
    BuildFromMessageData();
  } else if (!text_.empty()) {
    ConfigureDocument();
    try {
      doc_.SetText(SplitTextLines(text_));
      doc_.ExpandVars();
      LayoutDocument(doc_);
    } catch (const Error&) {
      doc_.Clear();  // the text parsed when it was set; a changed title may not
    }
  }
  // The saved page is kept only when the rebuilt text still has it; otherwise page_ stays -1.
  if (page >= 0 && page < PageCount()) page_ = page;
  ByteReader typing(block, r.File(), blockOffset);
  try {
    // A malformed typing block shows every page fully typed instead of failing the whole load.
    LoadTyping(typing);
  } catch (const FormatError&) {
    ShowAllTyped();
  }
  // The scroll read from the outer record overrides the scroll from the typing block on the page
  // shown.
  if (TWdPage* p = CurrentPage()) p->typing.scroll = scroll;
}

void TKovaMes::ShowAllTyped() {
  // Every page is first reset, which clears fades, animations and events, then marked typed and
  // finished with every glyph fully visible, so no end events fire for them.
  StopReading();
  for (auto& page : doc_.pages) {
    ResetPage(*page);
    TWdPage::PageTyping& t = page->typing;
    t.row = page->RowCount();
    t.skip = 0;
    t.finished = t.finishedReported = true;
    for (int r = 0; r < page->RowCount(); ++r)
      for (TWdGlyph* g : page->Row(r)->Children())
        if (TWdReal* real = AsReal(g)) real->SetVisibility(255);
  }
}

void TKovaMes::LoadTyping(ByteReader& r) {
  // Hardened: the saved typing is restored only onto the same pages with the same glyphs;
  // otherwise the pages show fully typed, since positions into other pages mean nothing.
  if (r.AtEnd() || r.U8() != kTypingBlockVersion) {
    ShowAllTyped();
    return;
  }
  // Negative fade times and skip counts load as 0.
  fadeTime_ = std::max(0, r.I32());
  skipTicks_ = std::max(0, r.I32());
  const uint32_t pages = r.U32();
  if (pages != doc_.pages.size()) {
    ShowAllTyped();
    return;
  }
  for (auto& page : doc_.pages) {
    TWdPage::PageTyping& t = page->typing;
    const int32_t row = r.I32(), glyph = r.I32(), budget = r.I32(), fade = r.I32(),
                  skip = r.I32(), scroll = r.I32();
    const bool reported = r.U8() != 0, eventLastTick = r.U8() != 0;
    std::string eventText = r.LpString();
    const uint32_t n = r.U32();
    const std::span<const uint8_t> levels = r.Span(n);
    std::vector<TWdReal*> reals;
    for (int k = 0; k < page->RowCount(); ++k)
      for (TWdGlyph* g : page->Row(k)->Children())
        if (TWdReal* real = AsReal(g)) reals.push_back(real);
    // A glyph count that differs, or a typing position outside the page, means the text changed,
    // so all pages show fully typed. A row equal to the row count marks a fully typed page.
    if (reals.size() != n || row < 0 || row > page->RowCount() || glyph < 0) {
      ShowAllTyped();
      return;
    }
    ResetPage(*page);
    t.row = row;
    // The glyph position is clamped to its row's length, and is 0 on a fully typed page.
    t.glyph = row < page->RowCount() ? std::min(glyph, page->Row(row)->Count()) : 0;
    t.budget = budget;
    t.fade = fade;
    t.skip = std::max(0, skip);
    t.scroll = scroll;
    t.finishedReported = reported;
    // A page whose finish was reported loads as finished, so its end event is not posted again.
    t.finished = reported;
    t.eventLastTick = eventLastTick;
    t.eventText = std::move(eventText);
    for (size_t i = 0; i < reals.size(); ++i) {
      reals[i]->SetVisibility(levels[i]);
      // Only glyphs already typed resume their fade or animation; untyped glyphs keep their stored
      // level until typing reaches them.
      if (levels[i] < 255 && IsTyped(*page, *reals[i])) t.fading.push_back(reals[i]);
      if (reals[i]->Type() == GlyphType::kImg && IsTyped(*page, *reals[i])) {
        TKovaImageList* list = ImageOf(static_cast<TWdImg*>(reals[i])->path);
        if (list && list->Count() > 1) t.animated.push_back(reals[i]);
      }
    }
  }
}

// Counts a glyph typed when it lies in a row before the typing row, or before the typing glyph in
// that row. For example, at row 1, glyph 2, every glyph of row 0 and the first two of row 1 are
// typed.
bool TKovaMes::IsTyped(const TWdPage& page, const TWdGlyph& g) const {
  const TWdPage::PageTyping& t = page.typing;
  // On a fully typed page the typing row equals the row count, so the bound stops at the last row
  // and that row is scanned whole.
  for (int r = 0; r <= std::min(t.row, page.RowCount() - 1); ++r) {
    const auto& kids = page.Row(r)->Children();
    const size_t end = r < t.row ? kids.size() : static_cast<size_t>(t.glyph);
    for (size_t i = 0; i < end && i < kids.size(); ++i)
      if (kids[i] == &g) return true;
  }
  return false;
}

}  // namespace kova
