/*
 * Implements a list box, also used as a menu, whose rows are the lines of its text. Each row is
 * drawn through one of two label lists, normal or hover, each with its own font. The rows sit
 * inside an optional nine-cell picture frame, with an optional scroll bar and check marks cut from
 * strip pictures. Setters and SetText record values and set layoutDirty_; Update then resizes the
 * control in Layout, and Draw paints border, background, cells, scroll bar and rows clipped to the
 * control. Mouse and keys move the hover and scroll topIndex_; a release over a row selects it and
 * posts its text and index to the scripted handler.
 */
#include "text/list_box.h"

#include <algorithm>
#include <cmath>

#include "common/colour.h"
#include "common/cp932.h"
#include "common/saturate.h"
#include "common/title_files.h"
#include "gfx/dibx.h"
#include "gfx/vell_collection.h"
#include "scene/scene.h"
#include "scene/services.h"
#include "common/virtual_keys.h"
#include "text/font_pixels.h"
#include "text/text_lines.h"

namespace kova {
namespace {

// Versions of the saved data that changed the list box's record.
constexpr int kVersionAlignPad = 103;   // up to it: one byte before HAlign
constexpr int kVersionOnIdle = 130;     // above it: OnIdle
constexpr int kVersionMapEvents = 133;  // above it: OnMapIn, OnMapOut

// Hardened: font outlines and shadows are limited to 64 pixels and font heights to 0..1024, as
// in message boxes, because every label bitmap grows with them.
constexpr int32_t kMaxOutline = 64;
constexpr int32_t kMaxFontHeight = 1024;
// Hardened: labels of more than 16384 pixels across or 2048 x 2048 pixels in all are not
// drawn, because every label keeps its own bitmaps and they would grow with the length of a row
// times the font height.
constexpr int32_t kMaxLabelWidth = 16384;
constexpr int64_t kMaxLabelPixels = int64_t{1} << 22;

// Positions add up in 64 bits and saturate, so a control placed far off cannot overflow them.
int32_t Sum(std::initializer_list<int64_t> terms) {
  // With 64-bit terms, a sum of a few 32-bit coordinates cannot overflow before Sat32 clamps it.
  int64_t total = 0;
  for (int64_t t : terms)
    total += t;
  return Sat32(total);
}

// Fills one rectangle in the mode the blend value selects.
void Paint(TCustomDIBX& t, const Rect& r, int32_t color, int32_t alpha) {
  // A negative colour means none. Alpha 1 to 254 blends, 255 paints opaque, and 256 to 511 adds
  // the colour scaled by alpha − 256: red 200 at alpha 384 adds 200·128/256 = 100. Alpha 0, 512
  // and above paint nothing.
  if (color < 0 || r.Empty() || alpha <= 0 || alpha >= 512) return;
  if (alpha >= 256) {
    const int32_t k = alpha - 256;
    const ColorRef c = MakeColorRef(static_cast<uint8_t>(RedOf(color) * k / 256),
                                    static_cast<uint8_t>(GreenOf(color) * k / 256),
                                    static_cast<uint8_t>(BlueOf(color) * k / 256));
    t.AddRect(r, static_cast<uint32_t>(t.NativeColor(c)));
    return;
  }
  const auto n = static_cast<uint32_t>(t.NativeColor(color));
  if (alpha == 255)
    t.FillRect(r, n);
  else
    t.FillRectAlpha(r, n, alpha);
}

// A frame of BorderWidth pixels in the blend value's mode.
void PaintFrame(TCustomDIBX& t, const Rect& r, int32_t width, int32_t color, int32_t alpha) {
  // The frame is at most as thick as the rectangle is wide or high, so no strip crosses the far
  // side. The top and bottom strips run the full width, and the side strips fill only the space
  // between them.
  const auto w = static_cast<int32_t>(
      std::min<int64_t>({width, int64_t{r.right} - r.left, int64_t{r.bottom} - r.top}));
  Paint(t, {r.left, r.top, r.right, r.top + w}, color, alpha);
  Paint(t, {r.left, r.bottom - w, r.right, r.bottom}, color, alpha);
  Paint(t, {r.left, r.top + w, r.left + w, r.bottom - w}, color, alpha);
  Paint(t, {r.right - w, r.top + w, r.right, r.bottom - w}, color, alpha);
}

// The tile operation the blend value and a mask choose, and its weight.
struct TileMode {
  TCustomDIBX::TileOp op;
  int32_t weight;
};
TileMode TileModeOf(int32_t alpha, bool masked) {
  using Op = TCustomDIBX::TileOp;
  // These are the same alpha ranges as Paint; the mask variants are chosen when the picture has a
  // mask.
  if (alpha == 255) return {masked ? Op::kMask : Op::kDraw, 255};
  if (alpha >= 256) return {masked ? Op::kMaskAdd : Op::kAdd, alpha - 256};
  return {masked ? Op::kMaskAlpha : Op::kAlpha, alpha};
}

// How far into the picture the tiling of an aligned middle cell starts (0 start, 1 centre,
// 2 end): the cell's first tile begins this many pixels before the cell.
int32_t AlignShift(int64_t extent, int32_t size, uint8_t align) {
  // Start alignment (0) or an empty picture tiles from the cell's edge. Centre: a 30-pixel tile in
  // a 100-pixel cell starts 5 pixels in (100 mod 30 = 10, halved), and a 120-pixel picture in that
  // cell starts 10 pixels into the picture. End gives 10 and 20.
  if (size <= 0 || align == 0) return 0;
  if (align == 1)
    return static_cast<int32_t>(size < extent ? (extent % size) / 2 : -((extent - size) / 2));
  return static_cast<int32_t>(size < extent ? extent % size : size - extent);
}

// Restricts a target's drawing to an area for as long as it lives.
class ClipTo {
 public:
  // The target's previous update rectangle is kept, so the destructor can restore it, or clear
  // updating when none was active.
  ClipTo(TCustomDIBX& t, const Rect& area) : t_(t), saved_(t.UpdateRect()), had_(t.UpdateActive()) {
    t_.SetUpdateRect(area);
  }
  ~ClipTo() {
    if (had_)
      t_.SetUpdateRect(saved_);
    else
      t_.ClearUpdate();
  }
  ClipTo(const ClipTo&) = delete;
  ClipTo& operator=(const ClipTo&) = delete;

 private:
  TCustomDIBX& t_;
  Rect saved_;
  bool had_;
};

// The text a PR_TEXT stores: control characters cut from both ends.
std::string TrimControls(const std::string& text) {
  // Leading bytes below 0x20 are cut byte by byte.
  size_t start = 0;
  while (start < text.size() && static_cast<uint8_t>(text[start]) < 0x20)
    ++start;
  std::string s = text.substr(start);
  for (;;) {
    size_t last = 0, i = 0;
    if (s.empty()) break;
    // Walking from the start by whole characters finds where the last character begins, so the
    // second byte of a two-byte character is never taken for a control byte. Only a last
    // single-byte character below 0x20 is cut, then the walk repeats, so "\r\nabc\r\n" becomes
    // "abc".
    while (i < s.size()) {
      last = i;
      i += cp932::CharLen(s, i);
    }
    if (s.size() - last != 1 || static_cast<uint8_t>(s[last]) >= 0x20) break;
    s.resize(last);
  }
  return s;
}

}  // namespace

TKovaCustomListBox::TKovaCustomListBox(TKovaBaseList* owner) : TKovaControl(owner) {
  // -1 means no background colour; Draw paints the inner area only for other values.
  color_ = -1;
  // A list box answers the keys as soon as it has the focus.
  handleKey_ = true;
}

TKovaCustomListBox::~TKovaCustomListBox() = default;

// ---- Rows ----

TNxLabelList* TKovaCustomListBox::List(Which w) {
  // Lists are made on first use and only when the scene services provide a glyph manager; without
  // one, callers get null. A new list starts with the current font and one label per row.
  if (!lists_[w]) {
    TFontPixelManager* glyphs = owner_ && owner_->Services() ? owner_->Services()->glyphs : nullptr;
    if (!glyphs) return nullptr;
    lists_[w] = std::make_unique<TNxLabelList>(*glyphs);
    lists_[w]->SetFont(fonts_[w]);
    for (const std::string& row : rows_)
      lists_[w]->Add().SetText(row);
  }
  return lists_[w].get();
}

void TKovaCustomListBox::RebuildLabels() {
  // Only lists that exist are rebuilt; a list made later gets its rows in List. Labels are
  // recreated rather than updated, so a list's label count equals the row count that DrawRows
  // indexes by.
  for (auto& list : lists_) {
    if (!list) continue;
    list->Clear();
    for (const std::string& row : rows_)
      list->Add().SetText(row);
  }
}

const std::string& TKovaCustomListBox::RowText(int32_t row) const {
  // A static empty string lets rows out of range, such as -1, still return a valid reference.
  static const std::string kNone;
  return row >= 0 && row < RowTotal() ? rows_[static_cast<size_t>(row)] : kNone;
}

void TKovaCustomListBox::SetText(const std::string& text) {
  Invalidate();
  text_ = TrimControls(text);
  rows_ = SplitTextLines(text_);
  RebuildLabels();
  // Every check is cleared and the list scrolls back to the top, because the rows are rebuilt from
  // scratch.
  checked_.assign(rows_.size(), 0);
  topIndex_ = 0;
  // Hardened: new rows drop the hover and a chosen row that is gone, because both may name
  // rows that no longer exist.
  hoverIndex_ = -1;
  if (index_ >= RowTotal()) index_ = -1;
  layoutDirty_ = true;
}

bool TKovaCustomListBox::GetChecked(int32_t row) const {
  return row >= 0 && row < RowTotal() && checked_[static_cast<size_t>(row)] != 0;
}

void TKovaCustomListBox::SetChecked(int32_t row, bool on) {
  // An unchanged state returns early without invalidating.
  if (row < 0 || row >= RowTotal() || (checked_[static_cast<size_t>(row)] != 0) == on) return;
  checked_[static_cast<size_t>(row)] = on ? 1 : 0;
  Invalidate();
}

void TKovaCustomListBox::SetTopIndex(int32_t top) {
  // The top row is kept between 0 and the first row that still fills the shown rows to the end.
  top = std::clamp(top, 0, RowTotal() - ShownRows());
  if (top == topIndex_) return;
  topIndex_ = top;
  Invalidate();
}

void TKovaCustomListBox::PostRow(int code, const std::string& handler, int32_t row) {
  // Nothing is posted for an empty handler, without an owner, or when the owner's events already
  // have one for this control with this code.
  if (handler.empty() || !owner_ || owner_->Events().Has(Id(), static_cast<uint8_t>(code))) return;
  // The handler receives the row's text and its index as a decimal string; for a row out of range
  // the text is empty.
  owner_->Events().Post(Id(), handler, {RowText(row), std::to_string(row)},
                        static_cast<uint8_t>(code));
}

void TKovaCustomListBox::SetHover(int32_t row) {
  // Hardened: only existing rows can be hovered; anything else means none.
  if (row >= RowTotal()) row = -1;
  row = std::max(row, -1);
  if (row == hoverIndex_) return;
  // Map-out is posted only when the hover goes to no row. Moving straight from one row to another
  // posts only map-in for the new row.
  if (row < 0) PostRow(PR_ONMAPOUT, onMapOut_, hoverIndex_);
  hoverIndex_ = row;
  // Any change of hover clears the chosen index.
  index_ = -1;
  Invalidate();
  if (row >= 0) PostRow(PR_ONMAPIN, onMapIn_, row);
}

void TKovaCustomListBox::SetSelectionVars(const std::string& text, int32_t index) {
  SceneServices* sv = owner_ ? owner_->Services() : nullptr;
  // The selection variables are set only when the scene provides the service; Select posts its
  // event either way.
  if (sv && sv->setSelection) sv->setSelection(text, index);
}

void TKovaCustomListBox::Select() {
  // Selection takes the hovered row; with no valid hovered row nothing happens.
  if (hoverIndex_ < 0 || hoverIndex_ >= RowTotal()) return;
  index_ = hoverIndex_;
  SetSelectionVars(RowText(index_), index_);
  PostRow(PR_ONSELECT, onSelect_, index_);
  AfterSelect();
}

// ---- Fonts and pictures ----

void TKovaCustomListBox::SetFont(Which w, const LabelFont& f) {
  // Equal settings return early, so the list is not measured and rendered again.
  if (f == fonts_[w]) return;
  fonts_[w] = f;
  if (lists_[w]) lists_[w]->SetFont(f);
  Invalidate();
  layoutDirty_ = true;
}

bool TKovaCustomListBox::FileKnown(const std::string& name) const {
  SceneServices* sv = owner_ ? owner_->Services() : nullptr;
  // A picture loads only when both the file and picture services exist and the name is non-empty
  // and names an existing file.
  return sv && sv->files && sv->pictures && !name.empty() && sv->files->FileExists(name);
}

void TKovaCustomListBox::SetBorderSource(int i, const std::string& name) {
  const auto c = static_cast<size_t>(i);
  if (name == frameSource_[c]) return;
  Invalidate();
  frameSource_[c] = name;
  TKovaImageList& list = framePictures_[c];
  list.Clear();
  if (FileKnown(name) && list.Load(this, *owner_->Services()->pictures, name, false))
    list.SetIndex(0);
  // A cell's size is its picture list's size, or 0 by 0 when loading failed. The frame's columns
  // and rows are derived from these sizes.
  frameSize_[c] = list.Empty() ? Point{} : Point{list.Width(), list.Height()};
  layoutDirty_ = true;
}

void TKovaCustomListBox::SetPartSource(std::string& source, TKovaImageList& picture, Point& part,
                                       int parts, const std::string& name) {
  if (name == source) return;
  Invalidate();
  source = name;
  picture.Clear();
  part = {};
  if (FileKnown(name) && picture.Load(this, *owner_->Services()->pictures, name, false))
    part = {picture.Width() / parts, picture.Height()};
  layoutDirty_ = true;
}

void TKovaCustomListBox::ReleaseSurfaces() {
  for (TKovaImageList& l : framePictures_)
    l.ReleaseCopies();
  scrollPicture_.ReleaseCopies();
  checkPicture_.ReleaseCopies();
  for (auto& list : lists_)
    if (list) list->MarkAllDirty();
}

void TKovaCustomListBox::RestoreSurfaces() {
  for (TKovaImageList& l : framePictures_)
    l.RestoreCopies();
  scrollPicture_.RestoreCopies();
  checkPicture_.RestoreCopies();
  Invalidate();
}

// ---- Geometry ----

int32_t TKovaCustomListBox::ColumnLeft() const {
  // Cells are numbered row by row from 0 to 8, so 0, 3 and 6 form the left column and the widest
  // of them sets its width. The right column, top row and bottom row follow the same rule.
  return std::max({frameSize_[0].x, frameSize_[3].x, frameSize_[6].x});
}
int32_t TKovaCustomListBox::ColumnRight() const {
  return std::max({frameSize_[2].x, frameSize_[5].x, frameSize_[8].x});
}
int32_t TKovaCustomListBox::RowTop() const {
  return std::max({frameSize_[0].y, frameSize_[1].y, frameSize_[2].y});
}
int32_t TKovaCustomListBox::RowBottom() const {
  return std::max({frameSize_[6].y, frameSize_[7].y, frameSize_[8].y});
}

int32_t TKovaCustomListBox::RowHeight() const {
  const auto pitch = [](const LabelFont& f) {
    // The pitch adds the outline on both sides and the shadow once to the font size, so size 16,
    // border 2 and shadow 1 give 21. The larger of the two fonts' pitches is used, so rows do not
    // move when hovered.
    return 2 * f.borderWidth + f.fontSize + f.shadowOffset;
  };
  return std::max(pitch(fonts_[kNormal]), pitch(fonts_[kHover]));
}

int32_t TKovaCustomListBox::LabelHeight() {
  TNxLabelList* normal = List(kNormal);
  TNxLabelList* hover = List(kHover);
  // Without a rasteriser or rows there is no measured label; the pitch stands for it.
  if (!normal || !hover || rows_.empty()) return RowHeight();
  if (normal->NeedsMeasure()) normal->Measure();
  if (hover->NeedsMeasure()) hover->Measure();
  // Label 0 stands for all: a label's measured height depends only on the font, not on its text.
  return std::max(normal->Label(0).Height(), hover->Label(0).Height());
}

void TKovaCustomListBox::Layout() {
  int64_t widest = 0;
  for (Which w : {kNormal, kHover})
    if (TNxLabelList* l = List(w)) widest = std::max<int64_t>(widest, l->MaxWidth());
  // The width holds the widest label of either font, the border on both sides, the frame's side
  // columns, both margins and the check-mark column; a shown scroll bar adds its width.
  int64_t width = widest + 2 * int64_t{borderWidth_} + ColumnLeft() + ColumnRight() +
                  2 * int64_t{marginX_} + checkPart_.x;
  if (ScrollBarShown()) width += scrollPart_.x;
  // RowCount is clamped to the rows that exist. RowCount 5 with 3 rows, row height 21 and line
  // space 4 gives 3·21 + 2·4 = 71, plus borders, frame rows and margins.
  const int64_t shown = std::clamp<int64_t>(rowCount_, 0, RowTotal());
  // Hardened: a menu without rows is as high as its frame, borders and margins (no negative
  // line space for the gap before a first row).
  const int64_t height = shown * RowHeight() + std::max<int64_t>(0, shown - 1) * lineSpace_ +
                         2 * int64_t{borderWidth_} + RowTop() + RowBottom() + 2 * int64_t{marginY_};
  SetWidth(Sat32(width));
  SetHeight(Sat32(height));
  layoutDirty_ = false;
}

Rect TKovaCustomListBox::Inner() const {
  const Rect s = ScreenRect();
  return {Sat32(int64_t{s.left} + borderWidth_), Sat32(int64_t{s.top} + borderWidth_),
          Sat32(int64_t{s.right} - borderWidth_), Sat32(int64_t{s.bottom} - borderWidth_)};
}

Rect TKovaCustomListBox::CellRect(int i) const {
  const Rect in = Inner();
  const int32_t l = ColumnLeft(), r = ColumnRight(), t = RowTop(), b = RowBottom();
  const Point size = frameSize_[static_cast<size_t>(i)];
  Rect c;
  // Left cells end where the left column ends, so a cell narrower than the column hugs the middle.
  // Middle cells span between the columns, and right cells start where the right column starts.
  switch (i % 3) {
    case 0:
      c.right = Sum({in.left, l});
      c.left = Sum({c.right, -int64_t{size.x}});
      break;
    case 1:
      c.left = Sum({in.left, l});
      c.right = Sum({in.right, -int64_t{r}});
      break;
    default:
      c.left = Sum({in.right, -int64_t{r}});
      c.right = Sum({c.left, size.x});
  }
  // The rows follow the same rule vertically: top cells end at the top frame row's bottom, and
  // bottom cells start at the bottom frame row's top.
  switch (i / 3) {
    case 0:
      c.bottom = Sum({in.top, t});
      c.top = Sum({c.bottom, -int64_t{size.y}});
      break;
    case 1:
      c.top = Sum({in.top, t});
      c.bottom = Sum({in.bottom, -int64_t{b}});
      break;
    default:
      // When the inner height is smaller than the top frame row, the bottom cells are empty.
      if (int64_t{in.bottom} - in.top < t) return {};
      c.top = Sum({in.bottom, -int64_t{b}});
      c.bottom = Sum({c.top, size.y});
  }
  // Every cell is then cut vertically to the inner area.
  c.top = std::max(c.top, in.top);
  c.bottom = std::min(c.bottom, in.bottom);
  return c;
}

int32_t TKovaCustomListBox::TrackLength() const {
  // The track leaves out the frame rows and three part heights: the up button, the down button and
  // the thumb itself.
  return Sat32(int64_t{height_} - 2 * int64_t{borderWidth_} - RowTop() - RowBottom() -
               3 * int64_t{scrollPart_.y});
}

int32_t TKovaCustomListBox::ThumbTop() const {
  const int64_t span = int64_t{RowTotal()} - rowCount_;
  const int64_t base = int64_t{ScreenTop()} + borderWidth_ + RowTop() + scrollPart_.y;
  // The thumb moves down in proportion to topIndex_ over the rows that can scroll. Track 100, 10
  // scrollable rows and topIndex_ 5 place it 50 pixels below the up button. A list that fits keeps
  // it at the top.
  return Sat32(span > 0 ? base + int64_t{TrackLength()} * topIndex_ / span : base);
}

TKovaCustomListBox::ScrollRects TKovaCustomListBox::ScrollBar() const {
  if (!ScrollBarShown() || scrollPart_.x <= 0 || scrollPart_.y <= 0) return {};
  const Rect in = Inner();
  const int32_t w = scrollPart_.x, h = scrollPart_.y;
  // The bar sits against the inner side of the frame's right column, from below the top frame row
  // to above the bottom one.
  const int32_t x = Sum({in.right, -int64_t{ColumnRight()}, -int64_t{w}}), right = Sum({x, w});
  const int32_t top = Sum({in.top, RowTop()}), bottom = Sum({in.bottom, -int64_t{RowBottom()}});
  ScrollRects s;
  s.up = {x, top, right, Sum({top, h})};
  s.down = {x, Sum({bottom, -int64_t{h}}), right, bottom};
  const int32_t thumb = ThumbTop();
  s.thumb = {x, thumb, right, Sum({thumb, h})};
  // The tracks are the spaces between the buttons and the thumb; either may be empty.
  s.upperTrack = {x, s.up.bottom, x + w, s.thumb.top};
  s.lowerTrack = {x, s.thumb.bottom, x + w, s.down.top};
  return s;
}

int32_t TKovaCustomListBox::RowAt(int32_t x, int32_t y) {
  const Rect in = Inner();
  // q widens the hit area above the first row and below the last by half a line space, but never
  // by more than the margin.
  const int32_t q = std::min(lineSpace_ / 2, marginY_);
  const int32_t bar = ScrollBarShown() ? scrollPart_.x : 0;
  const Rect area{Sum({in.left, ColumnLeft()}), Sum({in.top, RowTop(), marginY_, -int64_t{q}}),
                  Sum({in.right, -int64_t{ColumnRight()}, -int64_t{bar}}),
                  Sum({in.bottom, -int64_t{RowBottom()}, -int64_t{marginY_}, q})};
  if (!area.Contains(x, y)) return -1;
  const int64_t pitch = int64_t{LabelHeight()} + lineSpace_;
  // Boundaries sit half a line space above each row's top, so each gap is split between its two
  // neighbours. With the first row's top at 100, line space 4, margin 3 and labels 20 high, row 0
  // takes y 98 to 121 and row 1 starts at 122.
  int64_t boundary = int64_t{area.top} + q - lineSpace_ / 2;
  int32_t row = topIndex_ - 1;
  // The walk goes as far as RowCount allows, but at most one past the last row: the space
  // below the rows there are is no row.
  const int32_t last = static_cast<int32_t>(
      std::min<int64_t>(int64_t{topIndex_} + std::max(0, rowCount_) - 1, RowTotal()));
  for (int32_t k = topIndex_; k <= last && boundary <= y; ++k) {
    row = k;
    boundary += pitch;
    // A pitch of 0 or less would never pass y, so the walk stops after one row.
    if (pitch <= 0) break;
  }
  // Hardened: rows past the end of the list (or above the first shown) are no row, so the
  // pointer below the last of fewer rows than RowCount hovers nothing.
  return row >= topIndex_ && row < RowTotal() ? row : -1;
}

bool TKovaCustomListBox::PointerOn(const Rect& r) const {
  // The pointer position comes from the screen object, so the test is false without a screen.
  TKovaBase* s = const_cast<TKovaCustomListBox*>(this)->Screen();
  return s && r.Contains(s->mouseX, s->mouseY);
}

// ---- Mouse ----

void TKovaCustomListBox::DoLButtonDown() {
  if (paused_) {
    TKovaControl::DoLButtonDown();
    return;
  }
  TKovaBase* s = Screen();
  if (!s) return;
  // The click flag is cleared and the left button is recorded as captured on the screen.
  s->leftClick = false;
  s->capture |= TKovaBase::kCaptureLeft;
  // Hardened: the scroll bar takes presses only while it is drawn (not during an animation).
  const ScrollRects bar = animState_ == 0 ? ScrollBar() : ScrollRects{};
  if (bar.thumb.Contains(s->mouseX, s->mouseY)) {
    scrollMode_ = kScrollThumb;
    // dragOffset_ keeps where on the thumb the press landed, measured from its centre, so the
    // thumb does not jump under the pointer when the drag starts.
    dragOffset_ = Sum({s->mouseY, -int64_t{ThumbTop()}, -int64_t{scrollPart_.y / 2}});
    return;
  }
  const std::pair<Rect, ScrollMode> parts[] = {{bar.up, kScrollUp},
                                               {bar.down, kScrollDown},
                                               {bar.upperTrack, kScrollPageUp},
                                               {bar.lowerTrack, kScrollPageDown}};
  for (const auto& [rect, mode] : parts) {
    if (!rect.Contains(s->mouseX, s->mouseY)) continue;
    scrollMode_ = mode;
    repeatLeft_ = 0;
    // With repeatLeft_ at 0, this tick steps at once by one row or one page. Only then is the
    // longer first-repeat delay set.
    RepeatTick(0);
    repeatLeft_ = kFirstRepeat;
    return;
  }
  // A press anywhere else is a row press; the row is chosen on release.
  scrollMode_ = kScrollRowPress;
}

void TKovaCustomListBox::DoMouseMove() {
  TKovaBase* s = Screen();
  if (scrollMode_ == kScrollThumb && s) {
    const int32_t track = TrackLength();
    const int64_t span = int64_t{RowTotal()} - rowCount_;
    // Hardened: a thumb without a track to move along (or a list that fits) ignores drags
    // instead of dividing by zero.
    if (track > 0 && span > 0) {
      // from is the thumb's centre at its top position. Subtracting it and the press offset from
      // the pointer gives the distance dragged along the track.
      const int64_t from =
          int64_t{ScreenTop()} + borderWidth_ + RowTop() + scrollPart_.y + scrollPart_.y / 2;
      const int64_t along = int64_t{s->mouseY} - dragOffset_ - from;
      // The distance maps to rows in proportion and is rounded: track 100, 10 scrollable rows and
      // 54 pixels along give row 5.
      const double top =
          std::nearbyint(static_cast<double>(span) * static_cast<double>(along) / track);
      SetTopIndex(static_cast<int32_t>(std::clamp<double>(top, 0, static_cast<double>(span))));
    }
  } else if (scrollMode_ == kScrollRowPress || scrollMode_ == kScrollNone) {
    // The hover follows the pointer only while no scroll part is held.
    if (!paused_ && s) SetHover(RowAt(s->mouseX, s->mouseY));
  }
  TKovaControl::DoMouseMove();
}

void TKovaCustomListBox::StepRepeat() {
  const int32_t shown = ShownRows();
  switch (scrollMode_) {
    case kScrollUp:
      if (topIndex_ > 0) SetTopIndex(topIndex_ - 1);
      break;
    case kScrollDown:
      // Line steps stop at either end. Page steps are clamped between the first row and the last
      // top that still fills the view.
      if (topIndex_ + shown < RowTotal()) SetTopIndex(topIndex_ + 1);
      break;
    case kScrollPageUp:
      SetTopIndex(std::max(0, topIndex_ - shown));
      break;
    case kScrollPageDown:
      SetTopIndex(std::min(RowTotal() - shown, topIndex_ + shown));
      break;
    default:
      break;
  }
}

void TKovaCustomListBox::RepeatTick(int32_t elapsed) {
  if (scrollMode_ < kScrollUp || scrollMode_ > kScrollPageDown) return;
  const ScrollRects bar = ScrollBar();
  const Rect& part = scrollMode_ == kScrollUp       ? bar.up
                     : scrollMode_ == kScrollDown   ? bar.down
                     : scrollMode_ == kScrollPageUp ? bar.upperTrack
                                                    : bar.lowerTrack;
  const bool on = PointerOn(part);
  // The pressed look belongs to the up or down half of the bar and follows whether the pointer is
  // over the held part. Moving off the part drops the look without ending the hold.
  bool& look = scrollMode_ == kScrollUp || scrollMode_ == kScrollPageUp ? upPressed_ : downPressed_;
  if (look != on) {
    look = on;
    Invalidate();
  }
  // Negative elapsed time counts as 0, and saturating keeps a huge delta from wrapping.
  repeatLeft_ = Sat32(int64_t{repeatLeft_} - std::max(0, elapsed));
  if (repeatLeft_ > 0) return;
  // After the first delay the part steps every kNextRepeat, but only while the pointer is on it.
  repeatLeft_ += kNextRepeat;
  if (on) StepRepeat();
}

void TKovaCustomListBox::CaptureTick() {
  RepeatTick(owner_ ? owner_->FrameDelta() : 0);
}

void TKovaCustomListBox::DoLButtonUp() {
  // A press taken while paused went to the base behaviour; so does its release.
  if (scrollMode_ == kScrollNone) TKovaControl::DoLButtonUp();
  // Selecting needs a press that began on the rows and a hovered row at release; nothing is
  // selected while the control is busy.
  if (!IsBusy() && scrollMode_ == kScrollRowPress && hoverIndex_ >= 0) Select();
  scrollMode_ = kScrollNone;
  upPressed_ = downPressed_ = false;
  Invalidate();
}

void TKovaCustomListBox::DoMouseOut() {
  if (!paused_ && ignoreMouse_ != 1) SetHover(-1);
  TKovaControl::DoMouseOut();
}

// ---- Keys ----

void TKovaCustomListBox::DoKeyRepeat() {
  MenuKeys();
  const int32_t n = RowTotal(), h = hoverIndex_, shown = ShownRows();
  if (owner_ && !paused_ && n > 0) {
    int32_t t = h;
    // Up from no hover goes to the last row and stays on the first; down from no hover goes to the
    // first row and stays on the last. The page keys move by the shown rows, clamped to the ends,
    // and start the same way from no hover.
    if (owner_->WasKeyTriggered(kVkUp))
      t = h > 0 ? h - 1 : h < 0 ? n - 1 : h;
    else if (owner_->WasKeyTriggered(kVkDown))
      t = h < 0 ? 0 : h < n - 1 ? h + 1 : h;
    else if (owner_->WasKeyTriggered(kVkPageUp))
      t = h > 0 ? std::max(0, h - shown) : h < 0 ? n - 1 : h;
    else if (owner_->WasKeyTriggered(kVkPageDown))
      t = h < 0 ? 0 : std::min(n - 1, h + shown);
    SetHover(t);
    // A newly hovered row out of view scrolls the list just enough: a row above the view becomes
    // the top, and a row below it becomes the last shown row.
    if (hoverIndex_ != h && hoverIndex_ >= 0) {
      if (hoverIndex_ < topIndex_)
        SetTopIndex(hoverIndex_);
      else if (hoverIndex_ >= topIndex_ + shown)
        SetTopIndex(hoverIndex_ - shown + 1);
    }
  }
  TKovaControl::DoKeyRepeat();
}

// ---- Update and drawing ----

void TKovaCustomListBox::RefreshCells() {
  // Animated cells stay still while paused. Only cells whose frame advanced are invalidated.
  if (AniPaused() || !owner_) return;
  for (int i = 0; i < kCells; ++i) {
    TKovaImageList& list = framePictures_[static_cast<size_t>(i)];
    if (list.Count() > 1 && list.Advance(owner_->FrameDelta())) InvalidateRect(CellRect(i));
  }
}

bool TKovaCustomListBox::Update() {
  const bool scrap = TKovaControl::Update();
  // Layout runs before drawing, so sizes follow the latest properties.
  if (layoutDirty_) Layout();
  RefreshCells();
  return scrap;
}

void TKovaCustomListBox::DrawCells(TCustomDIBX& target) {
  for (int i = 0; i < kCells; ++i) {
    TKovaImageList& list = framePictures_[static_cast<size_t>(i)];
    const Rect cell = CellRect(i);
    const int f = list.Index();
    if (list.Empty() || cell.Empty() || f < 0 || f >= list.Count()) continue;
    const TDIBX& src = list.Surface(f);
    const TDIBX* mask = list.Mask(f);
    const TileMode mode = TileModeOf(alpha_, mask != nullptr);
    const auto c = static_cast<size_t>(i);
    const int32_t shiftX =
        i % 3 == 1 ? AlignShift(int64_t{cell.right} - cell.left, src.Width(), frameHAlign_[c]) : 0;
    const int32_t shiftY =
        i / 3 == 1 ? AlignShift(int64_t{cell.bottom} - cell.top, src.Height(), frameVAlign_[c]) : 0;
    target.TileDraw(mode.op, cell, 0, 0, shiftX, shiftY, src.Bounds(), src, mask, mode.weight,
                    false, false, list.Key(f) >= 0);
  }
}

void TKovaCustomListBox::TilePart(TCustomDIBX& target, const Rect& area, int32_t offsetY,
                                  int index) {
  if (area.Empty() || scrollPicture_.Empty()) return;
  const TDIBX& src = scrollPicture_.Surface(0);
  const TDIBX* mask = scrollPicture_.Mask(0);
  const TileMode mode = TileModeOf(alpha_, mask != nullptr);
  // Part index is the index-th equal slice of the strip.
  const Rect part{index * scrollPart_.x, 0, (index + 1) * scrollPart_.x, scrollPart_.y};
  target.TileDraw(mode.op, area, 0, 0, 0, offsetY, part, src, mask, mode.weight, false, false,
                  scrollPicture_.Key(0) >= 0);
}

void TKovaCustomListBox::DrawPart(TCustomDIBX& target, TKovaImageList& picture, Point part,
                                  int index, int32_t x, int32_t y) {
  if (picture.Empty() || part.x <= 0 || part.y <= 0) return;
  const TDIBX& src = picture.Surface(0);
  const TDIBX* mask = picture.Mask(0);
  const Rect sr{index * part.x, 0, (index + 1) * part.x, part.y};
  target.DrawBlend(x, y, sr, src, alpha_, mask, false, false, picture.Key(0) >= 0);
}

void TKovaCustomListBox::DrawScrollBar(TCustomDIBX& target) {
  // The scroll bar is not drawn while animState_ is non-zero, the same condition under which
  // DoLButtonDown ignores it.
  if (animState_ != 0) return;
  const ScrollRects bar = ScrollBar();
  if (bar.up.Empty()) return;
  DrawPart(target, scrollPicture_, scrollPart_,
           scrollMode_ == kScrollUp && upPressed_ ? kPartUpPressed : kPartUp, bar.up.left,
           bar.up.top);
  DrawPart(target, scrollPicture_, scrollPart_,
           scrollMode_ == kScrollDown && downPressed_ ? kPartDownPressed : kPartDown, bar.down.left,
           bar.down.top);
  TilePart(target, bar.upperTrack, 0,
           scrollMode_ == kScrollPageUp && upPressed_ ? kPartTrackPressed : kPartTrack);
  // The lower track continues the upper track's tiling across the thumb, shifted by the distance
  // between the tracks' tops modulo the part height.
  const int32_t shift =
      scrollPart_.y > 0
          ? static_cast<int32_t>((int64_t{bar.lowerTrack.top} - bar.upperTrack.top) % scrollPart_.y)
          : 0;
  TilePart(target, bar.lowerTrack, shift,
           scrollMode_ == kScrollPageDown && downPressed_ ? kPartTrackPressed : kPartTrack);
  DrawPart(target, scrollPicture_, scrollPart_, kPartThumb, bar.thumb.left, bar.thumb.top);
}

void TKovaCustomListBox::DrawRows(TCustomDIBX& target) {
  TNxLabelList* normal = List(kNormal);
  TNxLabelList* hover = List(kHover);
  const Rect in = Inner();
  const int32_t labelHeight = LabelHeight();
  // x0 is where labels start, right of the check-mark column. wt is the width left for labels once
  // the margins and a shown scroll bar are taken off.
  const int32_t x0 = Sat32(int64_t{in.left} + ColumnLeft() + marginX_ + checkPart_.x);
  const int32_t wt = Sat32(int64_t{in.right} - ColumnRight() - marginX_ - x0 -
                           (ScrollBarShown() ? scrollPart_.x : 0));
  // The hover band reaches p above and below the label, which is half the line space but at most
  // the margin, the same widening RowAt uses for hits.
  const int32_t p = std::min(lineSpace_ / 2, marginY_);
  int64_t y = int64_t{in.top} + RowTop() + marginY_;
  const int32_t last = std::min(RowTotal(), topIndex_ + ShownRows());
  for (int32_t row = topIndex_; row < last && y < in.bottom; ++row) {
    const int32_t yi = Sat32(y);
    const bool hovered = row == hoverIndex_;
    // The band starts one pixel inside the left column and spans the margins, label width and
    // check column, less two pixels.
    if (hovered && ShowsHoverBand())
      Paint(target,
            Rect{Sum({in.left, ColumnLeft(), 1}), Sum({yi, -int64_t{p}}),
                 Sum({in.left, ColumnLeft(), 1, 2 * int64_t{marginX_}, wt, checkPart_.x, -2}),
                 Sum({yi, -int64_t{p}, labelHeight, 2 * int64_t{p}})},
            HoverBandColor(), alpha_);
    if (TNxLabelList* list = hovered ? hover : normal) {
      TNxLabelDIB& label = list->Label(static_cast<size_t>(row));
      const int32_t lw = label.Width();
      // HAlign 1 centres the label within wt and 2 right-aligns it; a label wider than wt then
      // begins left of x0.
      const int32_t x = hAlign_ == 1   ? Sum({x0, (int64_t{wt} - lw) / 2})
                        : hAlign_ == 2 ? Sum({x0, wt, -int64_t{lw}})
                                       : x0;
      // The list's target is set only for this draw, so the label renders at the target's depth,
      // and is cleared afterwards.
      list->SetTarget(&target);
      // Only labels that reach the area being painted are rendered and drawn.
      const Rect box{x, yi, Sum({x, lw}), Sum({yi, label.Height()})};
      const bool fits = lw <= kMaxLabelWidth && int64_t{lw} * label.Height() <= kMaxLabelPixels;
      if (fits && !box.Intersect(target.ClipArea()).Empty()) label.Draw(x, yi);
      list->SetTarget(nullptr);
    }
    if (GetChecked(row) && !checkPicture_.Empty())
      DrawPart(target, checkPicture_, checkPart_, hovered ? 1 : 0,
               Sum({x0, -int64_t{checkPart_.x}}),
               Sum({yi, (int64_t{labelHeight} - checkPart_.y) / 2}));
    // Rows advance by label height plus line space, and drawing stops at the inner bottom.
    y += int64_t{labelHeight} + lineSpace_;
  }
}

void TKovaCustomListBox::Draw(TCustomDIBX& target) {
  const Rect r = ScreenRect();
  const Rect area = r.Intersect(target.ClipArea());
  // The control paints nothing of its own when it lies outside the clip, its alpha is outside
  // 1..511, or it has no size; its children are still drawn.
  if (!area.Empty() && alpha_ > 0 && alpha_ < 512 && width_ > 0 && height_ > 0) {
    // Hardened: everything the list box paints stays inside its rectangle, so rows below an
    // opening menu's current height are not drawn outside it.
    ClipTo clip(target, area);
    // The border frame is painted only when the rectangle is at least as high as the border.
    if (borderWidth_ > 0 && borderColor_ != -1 && int64_t{r.bottom} - r.top >= borderWidth_)
      PaintFrame(target, r, borderWidth_, borderColor_, alpha_);
    if (color_ != -1) Paint(target, Inner(), color_, alpha_);
    DrawCells(target);
    if (ScrollBarShown()) DrawScrollBar(target);
    DrawRows(target);
  }
  DrawChildren(target);
}

// ---- Properties ----

PropValue TKovaCustomListBox::GetProp(int code) {
  const LabelFont& n = fonts_[kNormal];
  const LabelFont& h = fonts_[kHover];
  if (code >= PR_BORDERSOURCETL && code <= PR_BORDERSOURCEBR)
    return PropValue::Str(frameSource_[static_cast<size_t>(code - PR_BORDERSOURCETL)]);
  switch (code) {
    case PR_TEXT:
      return PropValue::Str(text_);
    case PR_COUNT:
      return PropValue::Int(RowTotal());
    case PR_LINESPACE:
      return PropValue::Int(lineSpace_);
    case PR_ALPHA:
      return PropValue::Int(alpha_);
    case PR_MARGINX:
      return PropValue::Int(marginX_);
    case PR_MARGINY:
      return PropValue::Int(marginY_);
    case PR_BORDERWIDTH:
      return PropValue::Int(borderWidth_);
    case PR_BORDERCOLOR:
      return PropValue::Int(borderColor_);
    case PR_ROWCOUNT:
      return PropValue::Int(rowCount_);
    case PR_TOPINDEX:
      return PropValue::Int(topIndex_);
    case PR_HALIGN:
      return PropValue::Int(hAlign_);
    case PR_INDEX:
      return PropValue::Int(index_);
    case PR_PAUSED:
      return PropValue::Bool(paused_);
    case PR_SCROLLSOURCE:
      return PropValue::Str(scrollSource_);
    case PR_CHECKSOURCE:
      return PropValue::Str(checkSource_);
    case PR_BORDERHALIGNT:
      return PropValue::Int(frameHAlign_[1]);
    case PR_BORDERHALIGNC:
      return PropValue::Int(frameHAlign_[4]);
    case PR_BORDERHALIGNB:
      return PropValue::Int(frameHAlign_[7]);
    case PR_BORDERVALIGNL:
      return PropValue::Int(frameVAlign_[3]);
    case PR_BORDERVALIGNC:
      return PropValue::Int(frameVAlign_[4]);
    case PR_BORDERVALIGNR:
      return PropValue::Int(frameVAlign_[5]);
    case PR_FONTNAME:
      return PropValue::Str(n.fontName);
    case PR_FONTHEIGHT:
      return PropValue::Int(n.fontSize);
    case PR_FONTSTYLE:
      return PropValue::Int(n.flags);
    case PR_FONTCOLOR:
      return PropValue::Int(n.textColor);
    case PR_FONTBORDER:
      return PropValue::Int(n.borderWidth);
    case PR_FONTBORDERCOLOR:
      return PropValue::Int(n.borderColor);
    case PR_FONTSHADOW:
      return PropValue::Int(n.shadowOffset);
    case PR_FONTSHADOWCOLOR:
      return PropValue::Int(n.shadowColor);
    case PR_FONTHOVERCOLOR:
      return PropValue::Int(h.textColor);
    case PR_FONTHOVERSTYLE:
      return PropValue::Int(h.flags);
    case PR_FONTHOVERBORDER:
      return PropValue::Int(h.borderWidth);
    case PR_FONTHOVERBORDERCOLOR:
      return PropValue::Int(h.borderColor);
    case PR_FONTHOVERSHADOW:
      return PropValue::Int(h.shadowOffset);
    case PR_FONTHOVERSHADOWCOLOR:
      return PropValue::Int(h.shadowColor);
    case PR_ANTIALIAS:
      // Antialias reads back from the normal font only; any quality above 0 counts as on.
      return PropValue::Bool(n.quality > 0);
    case PR_ONSELECT:
      return PropValue::Str(onSelect_);
    case PR_ONMAPIN:
      return PropValue::Str(onMapIn_);
    case PR_ONMAPOUT:
      return PropValue::Str(onMapOut_);
    case PR_ONIDLE:
      return PropValue::Str(onIdle_);
    default:
      return TKovaControl::GetProp(code);
  }
}

void TKovaCustomListBox::FontChanged() {
  Invalidate();
  layoutDirty_ = true;
}

void TKovaCustomListBox::SetProp(int code, const PropValue& v) {
  // A layout value that changed makes the list box lay itself out again.
  const auto layout = [this](int32_t& field, int32_t value) {
    if (field == value) return;
    field = value;
    FontChanged();
  };
  // One font field of one list, or of both.
  const auto font = [this](std::initializer_list<Which> which, auto apply) {
    // Each font is changed on a copy and passed to SetFont, which skips unchanged settings, so
    // writing the same value does not re-measure.
    for (Which w : which) {
      LabelFont f = fonts_[w];
      apply(f);
      SetFont(w, f);
    }
  };
  const auto outline = [](int32_t x) { return std::clamp(x, 0, kMaxOutline); };
  // Only the low four style bits are kept.
  const auto style = [](int32_t x) { return static_cast<uint8_t>(x & 0x0F); };
  if (code >= PR_BORDERSOURCETL && code <= PR_BORDERSOURCEBR) {
    SetBorderSource(code - PR_BORDERSOURCETL, v.s);
    return;
  }
  const auto align = [this, &v](std::array<uint8_t, kCells>& a, int cell) {
    // Alignment values are clamped to 0, 1 or 2, the start, centre and end that AlignShift reads.
    const auto value = static_cast<uint8_t>(std::clamp(v.i, 0, 2));
    if (a[static_cast<size_t>(cell)] == value) return;
    a[static_cast<size_t>(cell)] = value;
    Invalidate();
  };
  switch (code) {
    case PR_TEXT:
      SetText(v.s);
      break;
    case PR_COUNT:
      break;  // read only
    case PR_LINESPACE:
      layout(lineSpace_, v.i);
      break;
    case PR_ALPHA:
      if (v.i != alpha_) {
        // The alpha also goes into both fonts, because labels blend with their font's alpha when
        // drawn.
        alpha_ = v.i;
        font({kNormal, kHover}, [&](LabelFont& f) { f.alpha = v.i; });
        Invalidate();
      }
      break;
    case PR_MARGINX:
      layout(marginX_, v.i);
      break;
    case PR_MARGINY:
      layout(marginY_, v.i);
      break;
    case PR_BORDERWIDTH:
      layout(borderWidth_, v.i);
      break;
    case PR_BORDERCOLOR:
      if (v.i != borderColor_) {
        borderColor_ = v.i;
        Invalidate();
      }
      break;
    case PR_ROWCOUNT:
      layout(rowCount_, v.i);
      // A changed row count can leave the top index out of range; setting it again clamps it.
      SetTopIndex(topIndex_);
      break;
    case PR_TOPINDEX:
      SetTopIndex(v.i);
      break;
    case PR_HALIGN:
      if (const auto a = static_cast<uint8_t>(std::clamp(v.i, 0, 2)); a != hAlign_) {
        hAlign_ = a;
        Invalidate();
      }
      break;
    case PR_INDEX:
      // Hardened: the index names an existing row or none (-1).
      index_ = v.i >= 0 && v.i < RowTotal() ? v.i : -1;
      break;
    case PR_PAUSED:
      if (v.b != paused_) {
        paused_ = v.b;
        if (owner_) {
          TKovaControl* f = owner_->Focus();
          const bool holds = f && (f == this || IsAncestorOf(f));
          // Pausing while this control or one of its children has focus, or unpausing while
          // nothing has focus, clears the focus quietly and asks the owner to choose one again.
          if ((paused_ && holds) || (!paused_ && !f)) {
            owner_->SetFocusQuiet(nullptr);
            owner_->RequestRefocus();
          }
        }
      }
      break;
    case PR_SCROLLSOURCE:
      SetPartSource(scrollSource_, scrollPicture_, scrollPart_, kScrollParts, v.s);
      break;
    case PR_CHECKSOURCE:
      SetPartSource(checkSource_, checkPicture_, checkPart_, kCheckParts, v.s);
      break;
    case PR_BORDERHALIGNT:
      align(frameHAlign_, 1);
      break;
    case PR_BORDERHALIGNC:
      align(frameHAlign_, 4);
      break;
    case PR_BORDERHALIGNB:
      align(frameHAlign_, 7);
      break;
    case PR_BORDERVALIGNL:
      align(frameVAlign_, 3);
      break;
    case PR_BORDERVALIGNC:
      align(frameVAlign_, 4);
      break;
    case PR_BORDERVALIGNR:
      align(frameVAlign_, 5);
      break;
    case PR_FONTNAME:
      font({kNormal, kHover}, [&](LabelFont& f) { f.fontName = v.s; });
      break;
    case PR_FONTHEIGHT:
      font({kNormal, kHover},
           [&](LabelFont& f) { f.fontSize = std::clamp(v.i, 0, kMaxFontHeight); });
      break;
    case PR_FONTSTYLE:
      font({kNormal}, [&](LabelFont& f) { f.flags = style(v.i); });
      break;
    case PR_FONTCOLOR:
      font({kNormal}, [&](LabelFont& f) { f.textColor = v.i; });
      break;
    case PR_FONTBORDER:
      font({kNormal}, [&](LabelFont& f) { f.borderWidth = outline(v.i); });
      break;
    case PR_FONTBORDERCOLOR:
      font({kNormal}, [&](LabelFont& f) { f.borderColor = v.i; });
      break;
    case PR_FONTSHADOW:
      font({kNormal}, [&](LabelFont& f) { f.shadowOffset = outline(v.i); });
      break;
    case PR_FONTSHADOWCOLOR:
      font({kNormal}, [&](LabelFont& f) { f.shadowColor = v.i; });
      break;
    case PR_FONTHOVERCOLOR:
      font({kHover}, [&](LabelFont& f) { f.textColor = v.i; });
      break;
    case PR_FONTHOVERSTYLE:
      font({kHover}, [&](LabelFont& f) { f.flags = style(v.i); });
      break;
    case PR_FONTHOVERBORDER:
      font({kHover}, [&](LabelFont& f) { f.borderWidth = outline(v.i); });
      break;
    case PR_FONTHOVERBORDERCOLOR:
      font({kHover}, [&](LabelFont& f) { f.borderColor = v.i; });
      break;
    case PR_FONTHOVERSHADOW:
      font({kHover}, [&](LabelFont& f) { f.shadowOffset = outline(v.i); });
      break;
    case PR_FONTHOVERSHADOWCOLOR:
      font({kHover}, [&](LabelFont& f) { f.shadowColor = v.i; });
      break;
    case PR_ANTIALIAS:
      font({kNormal, kHover}, [&](LabelFont& f) { f.quality = v.b ? kQuality65 : kQualityMono; });
      break;
    case PR_ONSELECT:
      onSelect_ = v.s;
      break;
    case PR_ONMAPIN:
      onMapIn_ = v.s;
      break;
    case PR_ONMAPOUT:
      onMapOut_ = v.s;
      break;
    case PR_ONIDLE:
      onIdle_ = v.s;
      break;
    default:
      TKovaControl::SetProp(code, v);
  }
}

// ---- Persistence ----

void TKovaCustomListBox::SaveToStream(ByteWriter& w) const {
  TKovaControl::SaveToStream(w);
  for (Which which : {kNormal, kHover}) {
    // A list that exists writes its measured metrics into the record; otherwise the record is
    // written from empty metrics. Loading skips the record either way.
    if (lists_[which])
      lists_[which]->Save(w);
    else
      fonts_[which].Write(w, FontMetrics{});
  }
  WriteSceneString(w, text_);
  for (int32_t v : {lineSpace_, alpha_, marginX_, marginY_, borderWidth_, borderColor_, rowCount_})
    w.I32(v);
  for (size_t c = 0; c < kCells; ++c) {
    WriteSceneString(w, frameSource_[c]);
    w.U8(frameHAlign_[c]);
    w.U8(frameVAlign_[c]);
  }
  WriteSceneString(w, scrollSource_);
  WriteSceneString(w, checkSource_);
  w.I32(topIndex_);
  w.U8(hAlign_);
  // One byte is written per row. The load side reads as many bytes as SetText made rows, so the
  // text comes before the checks in both.
  for (uint8_t c : checked_)
    w.U8(c);
  WriteSceneString(w, onSelect_);
  w.U8(paused_);
  w.I32(index_);
  w.I32(animState_);
  WriteSceneString(w, onIdle_);
  WriteSceneString(w, onMapIn_);
  WriteSceneString(w, onMapOut_);
}

void TKovaCustomListBox::LoadFromStream(ByteReader& r, int version, int depth) {
  TKovaControl::LoadFromStream(r, version, depth);
  for (Which which : {kNormal, kHover}) {
    LabelFont f = LabelFont::Read(r, version);
    // Read values are clamped to the same limits as the property setters.
    f.fontSize = std::clamp(f.fontSize, 0, kMaxFontHeight);
    f.borderWidth = std::clamp(f.borderWidth, 0, kMaxOutline);
    f.shadowOffset = std::clamp(f.shadowOffset, 0, kMaxOutline);
    SetFont(which, f);
  }
  // SetText runs before the checks are read, because it sizes checked_ to the number of rows.
  SetText(ReadSceneString(r));
  for (int32_t* field :
       {&lineSpace_, &alpha_, &marginX_, &marginY_, &borderWidth_, &borderColor_, &rowCount_})
    *field = r.I32();
  for (int c = 0; c < kCells; ++c) {
    // Each frame picture loads at once through SetBorderSource, which also sets the cell's size.
    SetBorderSource(c, ReadSceneString(r));
    frameHAlign_[static_cast<size_t>(c)] = std::min<uint8_t>(r.U8(), 2);
    frameVAlign_[static_cast<size_t>(c)] = std::min<uint8_t>(r.U8(), 2);
  }
  SetPartSource(scrollSource_, scrollPicture_, scrollPart_, kScrollParts, ReadSceneString(r));
  SetPartSource(checkSource_, checkPicture_, checkPart_, kCheckParts, ReadSceneString(r));
  // The top index is read after the row count and text, so SetTopIndex clamps it against the
  // loaded rows.
  SetTopIndex(r.I32());
  if (version <= kVersionAlignPad) r.Skip(1);
  hAlign_ = std::min<uint8_t>(r.U8(), 2);
  for (uint8_t& c : checked_)
    c = r.U8() != 0 ? 1 : 0;
  onSelect_ = ReadSceneString(r);
  paused_ = r.U8() != 0;
  const int32_t index = r.I32();
  // The chosen index is kept only if it names a loaded row.
  index_ = index >= 0 && index < RowTotal() ? index : -1;
  animState_ = r.I32();
  if (version > kVersionOnIdle) onIdle_ = ReadSceneString(r);
  if (version > kVersionMapEvents) {
    onMapIn_ = ReadSceneString(r);
    onMapOut_ = ReadSceneString(r);
  }
  // Sizes are computed again at the next Update.
  layoutDirty_ = true;
}

}  // namespace kova
