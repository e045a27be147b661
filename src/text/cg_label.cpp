/*
 * Lays out and draws a bitmap-font label. Relayout maps each character of the map text to its cell
 * index, turns each line of the text into a list of cells, and sets the label's size from the
 * glyph size, line count and line spacing. Draw copies each cell's rectangle from the current
 * picture frame onto the target, shifted by the line's alignment. SetSource loads the picture list
 * and Update advances its frames. The property, save and load methods set these fields and then
 * call Relayout or Invalidate.
 */
#include "text/cg_label.h"

#include <algorithm>

#include "common/bytes.h"
#include "common/error.h"
#include "gfx/dibx.h"
#include "scene/images.h"
#include "scene/scene.h"
#include "scene/services.h"
#include "text/text_lines.h"

namespace kova {
namespace {

// The data version from which the idle handler is saved.
constexpr int kIdleHandlerVersion = 125;

enum Align : uint8_t { kAlignLeft = 0, kAlignCentre = 1, kAlignRight = 2 };

}  // namespace

TKovaCGLabel::~TKovaCGLabel() = default;

void TKovaCGLabel::SetSource(const std::string& name) {
  // The same name returns early only when frames were loaded; an empty list retries the load.
  if (name == source_ && !list_.Empty()) return;
  source_ = name;
  Invalidate();
  list_.Clear();
  TVellCollection* cache = owner_ && owner_->Services() ? owner_->Services()->pictures : nullptr;
  // The list is loaded only for a picture file name and only when the owner provides a picture
  // cache. Otherwise it stays empty with index -1, which Draw treats as no frame.
  if (IsPictureFile(name) && cache) list_.Load(this, *cache, name, false);
  list_.SetIndex(list_.Empty() ? -1 : 0);
}

void TKovaCGLabel::Relayout() {
  Invalidate();
  cellOf_.clear();
  const std::vector<uint16_t> map = CharCodes(mapText_);
  for (size_t i = 0; i < map.size(); ++i)
    cellOf_.emplace(map[i], static_cast<int32_t>(i));  // the first cell of a repeated character
  lines_.clear();
  size_t longest = 0;
  for (const std::string& line : SplitTextLines(text_)) {
    std::vector<int32_t> cells;
    for (uint16_t code : CharCodes(line)) {
      auto it = cellOf_.find(code);
      // Characters missing from the map are dropped, so they take no width.
      if (it != cellOf_.end()) cells.push_back(it->second);
    }
    longest = std::max(longest, cells.size());
    lines_.push_back(std::move(cells));
  }
  const auto n = static_cast<int64_t>(lines_.size());
  const int64_t w = static_cast<int64_t>(longest) * glyphWidth_;
  // For 3 lines with glyph height 20 and spacing 4, the height is 3 × 20 + 2 × 4 = 68; no lines
  // gives 0. Products are computed in 64 bits and clamped to int32.
  const int64_t h = n == 0 ? 0 : n * glyphHeight_ + int64_t{lineSpace_} * (n - 1);
  naturalWidth_ = static_cast<int32_t>(std::clamp<int64_t>(w, 0, INT32_MAX));
  // Width and height always follow the text's natural size.
  width_ = naturalWidth_;
  height_ = static_cast<int32_t>(std::clamp<int64_t>(h, 0, INT32_MAX));
  Invalidate();
}

int32_t TKovaCGLabel::LineWidth(size_t line) const {
  return static_cast<int32_t>(
      std::min<int64_t>(INT32_MAX, static_cast<int64_t>(lines_[line].size()) * glyphWidth_));
}

bool TKovaCGLabel::Update() {
  // A label with a motion leaves updating to the base control. Otherwise frames advance only when
  // the label is unpaused, has an owner and has at least two frames, and this path always returns
  // false.
  if (motion_) return TKovaControl::Update();
  if (paused_ || AniPaused() || !owner_ || list_.Count() < 2) return false;
  if (list_.Advance(owner_->FrameDelta())) Invalidate();
  return false;
}

void TKovaCGLabel::Draw(TCustomDIBX& target) {
  const int frame = list_.Index();
  if (frame >= 0 && frame < list_.Count() && alpha_ > 0 && alpha_ < 512) {
    const TDIBX& src = list_.Surface(frame);
    const TDIBX* mask = list_.Mask(frame);
    const int64_t key = list_.Key(frame);
    // Columns come from the frame width. A 160-pixel frame with 16-pixel glyphs has 10 columns, so
    // cell 23 is taken from x 48 in row 2. The minimum of one column avoids division by zero when
    // the frame is narrower than a glyph.
    const int32_t columns = std::max(1, src.Width() / glyphWidth_);
    const int64_t left = ScreenLeft(), top = ScreenTop();
    for (size_t l = 0; l < lines_.size(); ++l) {
      const int32_t spare = naturalWidth_ - LineWidth(l);
      // With a natural width of 96 and a line of four 16-pixel glyphs, the spare width is 32:
      // centred lines start 16 pixels in and right-aligned lines start 32 pixels in.
      int64_t x = left + (align_ == kAlignCentre ? spare / 2 : align_ == kAlignRight ? spare : 0);
      const int64_t y = top + static_cast<int64_t>(l) * (int64_t{glyphHeight_} + lineSpace_);
      for (int32_t cell : lines_[l]) {
        const int64_t cx = int64_t{cell % columns} * glyphWidth_;
        const int64_t cy = int64_t{cell / columns} * glyphHeight_;
        const Rect sr = Rect{static_cast<int32_t>(std::min<int64_t>(cx, INT32_MAX)),
                             static_cast<int32_t>(std::min<int64_t>(cy, INT32_MAX)),
                             static_cast<int32_t>(std::min<int64_t>(cx + glyphWidth_, INT32_MAX)),
                             static_cast<int32_t>(std::min<int64_t>(cy + glyphHeight_, INT32_MAX))}
                            .Intersect(src.Bounds());
        // Cells outside the frame and positions that do not fit int32 are skipped but still
        // advance x. The last argument enables the colour key only when the frame has no mask and
        // the key is non-negative.
        if (!sr.Empty() && x > INT32_MIN && x < INT32_MAX && y > INT32_MIN && y < INT32_MAX)
          target.DrawBlend(static_cast<int32_t>(x), static_cast<int32_t>(y), sr, src, alpha_, mask,
                           false, false, !mask && key >= 0);
        x += glyphWidth_;
      }
    }
  }
  DrawChildren(target);
}

PropValue TKovaCGLabel::GetProp(int code) {
  switch (code) {
    case PR_SOURCE:
      return PropValue::Str(source_);
    case PR_MAPTEXT:
      return PropValue::Str(mapText_);
    case PR_TEXT:
      return PropValue::Str(text_);
    case PR_GLYPHWIDTH:
      return PropValue::Int(glyphWidth_);
    case PR_GLYPHHEIGHT:
      return PropValue::Int(glyphHeight_);
    case PR_LINESPACE:
      return PropValue::Int(lineSpace_);
    case PR_HALIGN:
      return PropValue::Int(align_);
    case PR_ALPHA:
      return PropValue::Int(alpha_);
    case PR_PAUSED:
      return PropValue::Bool(paused_);
    case PR_ONIDLE:
      return PropValue::Str(onIdle_);
    case PR_PLAYING:
      return PropValue::Bool(!paused_ && !AniPaused());
    case PR_ORIGWIDTH:
      return PropValue::Int(list_.Width());
    case PR_ORIGHEIGHT:
      return PropValue::Int(list_.Height());
    default:
      return TKovaControl::GetProp(code);
  }
}

void TKovaCGLabel::SetProp(int code, const PropValue& v) {
  switch (code) {
    case PR_SOURCE:
      SetSource(v.s);
      break;
    case PR_MAPTEXT:
      mapText_ = v.s;
      Relayout();
      break;
    case PR_TEXT:
      text_ = v.s;
      Relayout();
      break;
    case PR_GLYPHWIDTH:
    case PR_GLYPHHEIGHT:
      // Hardened: cells are at least one pixel, so the grid and the label's size stay defined.
      (code == PR_GLYPHWIDTH ? glyphWidth_ : glyphHeight_) = std::max(1, v.i);
      Relayout();
      break;
    case PR_LINESPACE:
      lineSpace_ = v.i;
      Relayout();
      break;
    case PR_HALIGN:
      // Out-of-range alignments are clamped; for example, 5 becomes right.
      align_ = static_cast<uint8_t>(std::clamp(v.i, 0, 2));
      Invalidate();
      break;
    case PR_ALPHA:
      alpha_ = v.i;
      Invalidate();
      break;
    case PR_PAUSED:
      paused_ = v.b;
      break;
    case PR_ONIDLE:
      onIdle_ = v.s;
      break;
    case PR_WIDTH:
    case PR_HEIGHT:
      break;  // the text sets the size
    default:
      TKovaControl::SetProp(code, v);
  }
}

void TKovaCGLabel::SaveToStream(ByteWriter& w) const {
  TKovaControl::SaveToStream(w);
  WriteSceneString(w, source_);
  WriteSceneString(w, text_);
  WriteSceneString(w, mapText_);
  w.I32(glyphWidth_);
  w.I32(glyphHeight_);
  w.I32(lineSpace_);
  w.U8(paused_);
  w.U8(align_);
  w.I32(alpha_);
  WriteSceneString(w, onIdle_);
}

// Fields are read in the order SaveToStream writes them. The idle handler is read only from data
// version 125 on, and older data leaves the current handler unchanged.
void TKovaCGLabel::LoadFromStream(ByteReader& r, int version, int depth) {
  TKovaControl::LoadFromStream(r, version, depth);
  std::string source = ReadSceneString(r);
  text_ = ReadSceneString(r);
  mapText_ = ReadSceneString(r);
  // Glyph sizes from a stream are raised to at least 1, as SetProp does.
  glyphWidth_ = std::max(1, r.I32());
  glyphHeight_ = std::max(1, r.I32());
  lineSpace_ = r.I32();
  paused_ = r.U8() != 0;
  // An alignment byte above right becomes right.
  align_ = static_cast<uint8_t>(std::min<int>(r.U8(), kAlignRight));
  alpha_ = r.I32();
  if (version >= kIdleHandlerVersion) onIdle_ = ReadSceneString(r);
  // A source that fails to load keeps its name, so the label saves the same source back.
  try {
    SetSource(source);
  } catch (const Error&) {
    source_ = std::move(source);
  }
  // Relayout runs last because text, map and glyph sizes were assigned directly.
  Relayout();
}

}  // namespace kova
