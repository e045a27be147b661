/*
 * Implements a text label control. Render lays out the label's text lines with the player's glyph
 * source and composes them into a 32-bit colour bitmap and an 8-bit mask sized to the text,
 * recording each rectangle a glyph touched. Draw fills just those rectangles through the mask when
 * the label is untransformed, and otherwise falls back to the inherited picture drawing. Text and
 * font properties re-render only when their value changes, and the playback properties start or
 * restart a motion from the source. Saving and loading follow one field order, and the playback
 * fields exist only from a data version onward.
 */
#include "text/label.h"

#include <algorithm>

#include "common/bytes.h"
#include "common/cp932.h"
#include "common/error.h"
#include "scene/box.h"
#include "scene/scene.h"
#include "scene/services.h"
#include "text/font_pixels.h"
#include "text/nxword.h"
#include "text/text_lines.h"

namespace kova {
namespace {

// The data version from which the label saves its playback fields.
constexpr int kPlaybackVersion = 104;

// Stored in `align_`, which setters and loading clamp to 0..2.
enum LabelAlign : uint8_t { kLabelLeft = 0, kLabelCentre = 1, kLabelRight = 2 };

// "ＭＳ Ｐゴシック": the face a new label starts with.
std::string ProportionalGothic() {
  // If the conversion fails, the name is empty, and Render then uses the default face.
  return cp932::FromUtf8("ＭＳ Ｐゴシック").value_or(std::string());
}

}  // namespace

TKovaLabel::TKovaLabel(TKovaBaseList* owner)
    : TKovaCustomImage(owner), fontName_(ProportionalGothic()) {}

TKovaLabel::~TKovaLabel() = default;

TKovaCustomImage::Shown TKovaLabel::ShownPicture() const {
  // Nothing is shown for an empty text or an image of zero size.
  if (text_.empty() || naturalWidth_ <= 0 || naturalHeight_ <= 0) return {};
  return {&colour_, &mask_, -1};
}

void TKovaLabel::Render() {
  Invalidate();
  rects_.clear();
  // Sizes are reset first, so every early return leaves an empty image.
  naturalWidth_ = naturalHeight_ = 0;
  const std::vector<std::string> lines = SplitTextLines(text_);
  TFontPixelManager* glyphs = owner_ && owner_->Services() ? owner_->Services()->glyphs : nullptr;
  // No lines, no glyph source or a non-positive font height leaves the label at size zero.
  if (lines.empty() || !glyphs || fontHeight_ <= 0) {
    UpdateSize();
    return;
  }
  // An empty name renders with the document's default face.
  const std::string font = fontName_.empty() ? std::string(kDefaultFontName) : fontName_;
  glyphs->SetQualityMode(antialias_ ? kQuality65 : kQualityMono);
  struct Line {
    std::vector<std::shared_ptr<const TFontPixel>> glyphs;
    int64_t width = 0;
  };
  std::vector<Line> laid;
  int64_t widest = 0;
  for (const std::string& text : lines) {
    Line line;
    for (uint16_t code : CharCodes(text)) {
      auto g = glyphs->GetGlyph(code, font, fontStyle_, fontHeight_);
      // A glyph's advance is its width plus its x offset and extra advance; the composing loop
      // below uses the same sum.
      line.width += int64_t{g->width} + g->xOffset + g->extraAdvance;
      line.glyphs.push_back(std::move(g));
    }
    widest = std::max(widest, line.width);
    laid.push_back(std::move(line));
  }
  // Rows are one font height plus the line spacing apart.
  const int64_t pitch = int64_t{fontHeight_} + lineSpace_;
  // Hardened: the atlases are limited to 16384 pixels a side, so a huge text or line spacing
  // cannot ask for gigabytes.
  constexpr int64_t kMaxSide = 16384;
  naturalWidth_ = static_cast<int32_t>(std::clamp<int64_t>(widest, 0, kMaxSide));
  // Hardened: and to 4,194,304 pixels (2048 x 2048) in all, so a long and tall text asks
  // neither for an atlas the bitmaps refuse nor for seconds of clearing (found by fuzzing saved
  // scenes).
  constexpr int64_t kMaxPixels = int64_t{1} << 22;
  // A width of 4000 allows 4194304 / 4000 = 1048 rows; a width of 100 allows 41943, which is
  // capped to 16384.
  const int64_t tallest = std::min(kMaxSide, kMaxPixels / std::max<int64_t>(1, naturalWidth_));
  naturalHeight_ = static_cast<int32_t>(
      std::clamp<int64_t>(pitch * static_cast<int64_t>(laid.size()), 0, tallest));
  // Bitmaps are at least 1x1 even when the text measures zero.
  colour_.SetSize(std::max(1, naturalWidth_), std::max(1, naturalHeight_), 32);
  mask_.SetSize(std::max(1, naturalWidth_), std::max(1, naturalHeight_), 8);
  colour_.Fill(0);
  mask_.Fill(0);
  // A negative font colour is treated as 0.
  const auto text = static_cast<uint32_t>(colour_.NativeColor(std::max(0, fontColor_)));
  for (size_t l = 0; l < laid.size(); ++l) {
    // Alignment splits the spare width: with a natural width of 200 and a line of 150, centring
    // starts at x = 25.
    const int64_t spare = naturalWidth_ - laid[l].width;
    int64_t x = align_ == kLabelCentre ? spare / 2 : align_ == kLabelRight ? spare : 0;
    const int64_t y = pitch * static_cast<int64_t>(l);
    // Lines below the clipped height are dropped.
    if (y >= naturalHeight_) break;
    for (const auto& g : laid[l].glyphs) {
      const int64_t advance = int64_t{g->width} + g->xOffset + g->extraAdvance;
      if (x >= kMaxSide) break;
      const Rect cell{static_cast<int32_t>(x), static_cast<int32_t>(y),
                      static_cast<int32_t>(std::min(x + advance, kMaxSide)),
                      static_cast<int32_t>(y + fontHeight_)};
      const Rect touched = Compose(*g, colour_, mask_, true, 0, 0, text, true, true, 0, 0, cell);
      // Only rectangles a glyph actually touched are kept, for Draw's mask fill.
      if (!touched.Empty()) rects_.push_back(touched);
      x += advance;
    }
  }
  UpdateSize();
  Invalidate();
}

void TKovaLabel::SetSource(const std::string& name) {
  source_ = name;
  // A motion starts only for a motion file, but the name is kept in either case.
  if (IsMotionFile(name)) StartMotion(name);
}

bool TKovaLabel::Update() {
  // While paused, the control does not update and reports false.
  if (paused_ || AniPaused()) return false;
  const bool scrap = TKovaControl::Update();
  if (SizeDirty()) UpdateSize();
  return scrap;
}

void TKovaLabel::Draw(TCustomDIBX& target) {
  if (!text_.empty() && alpha_ > 0 && naturalWidth_ > 0) {
    // The mask fill applies only when there is no rotation, flip or scaling and no alpha above
    // 255; anything else goes through the picture.
    const bool plain = angle_ == 0 && !flipH_ && !flipV_ && width_ == naturalWidth_ &&
                       height_ == naturalHeight_ && alpha_ <= 255;
    if (plain) {
      // Only the parts glyphs touched are filled, in the font colour.
      const auto c = static_cast<uint32_t>(target.NativeColor(std::max(0, fontColor_)));
      const int32_t left = ScreenLeft(), top = ScreenTop();
      for (const Rect& r : rects_)
        target.FillMask(left + r.left, top + r.top, alpha_, c, false, false, r, mask_);
    } else {
      DrawPicture(target);
    }
  }
  // Children are drawn even when the label itself draws nothing.
  DrawChildren(target);
}

PropValue TKovaLabel::GetProp(int code) {
  switch (code) {
    case PR_TEXT:
      return PropValue::Str(text_);
    case PR_FONTNAME:
      return PropValue::Str(fontName_);
    case PR_FONTHEIGHT:
      return PropValue::Int(fontHeight_);
    case PR_FONTSTYLE:
      return PropValue::Int(fontStyle_);
    case PR_FONTCOLOR:
      return PropValue::Int(fontColor_);
    case PR_LINESPACE:
      return PropValue::Int(lineSpace_);
    case PR_HALIGN:
      return PropValue::Int(align_);
    case PR_ANTIALIAS:
      return PropValue::Bool(antialias_);
    case PR_SOURCE:
      return PropValue::Str(source_);
    case PR_REPEAT:
      return PropValue::Bool(repeat_);
    case PR_PAUSED:
      return PropValue::Bool(paused_);
    case PR_AUTOSCRAP:
      return PropValue::Bool(autoScrap_);
    case PR_ONPLAYEND:
      return PropValue::Str(onPlayEnd_);
    case PR_ONIDLE:
      return PropValue::Str(onIdle_);
    default:
      return TKovaCustomImage::GetProp(code);
  }
}

void TKovaLabel::SetProp(int code, const PropValue& v) {
  // Renders only when the value actually changes.
  const auto rerender = [this](auto& field, auto value) {
    if (field == value) return;
    field = value;
    Render();
  };
  switch (code) {
    case PR_TEXT:
      rerender(text_, v.s);
      break;
    case PR_FONTNAME:
      rerender(fontName_, v.s);
      break;
    case PR_FONTHEIGHT:
      rerender(fontHeight_, v.i);
      break;
    case PR_FONTSTYLE:
      // Only the low four style bits are kept, as in LoadFromStream.
      rerender(fontStyle_, static_cast<uint8_t>(v.i & 0x0F));
      break;
    case PR_FONTCOLOR:
      rerender(fontColor_, v.i);
      break;
    case PR_LINESPACE:
      rerender(lineSpace_, v.i);
      break;
    case PR_HALIGN:
      rerender(align_, static_cast<uint8_t>(std::clamp(v.i, 0, 2)));
      break;
    case PR_ANTIALIAS:
      rerender(antialias_, v.b);
      break;
    case PR_SOURCE:
      SetSource(v.s);
      break;
    case PR_REPEAT:
      repeat_ = v.b;
      // Turning repeat on restarts a motion that has already finished.
      if (repeat_ && motion_ && motion_->Finished()) RestartMotion();
      break;
    case PR_PAUSED:
      paused_ = v.b;
      break;
    case PR_AUTOSCRAP:
      autoScrap_ = v.b;
      break;
    case PR_ONPLAYEND:
      onPlayEnd_ = v.s;
      break;
    case PR_ONIDLE:
      onIdle_ = v.s;
      break;
    default:
      TKovaCustomImage::SetProp(code, v);
      // Inherited properties may change position or size, so the size is refreshed afterwards.
      if (SizeDirty()) UpdateSize();
  }
}

void TKovaLabel::SaveToStream(ByteWriter& w) const {
  // The field order must match LoadFromStream, with the playback fields after the text.
  TKovaControl::SaveToStream(w);
  w.LpString(fontName_);
  w.I32(fontHeight_);
  w.I32(lineSpace_);
  w.U8(fontStyle_);
  w.I32(alpha_);
  w.I32(fontColor_);
  w.U8(align_);
  w.U8(antialias_);
  w.U8(flipH_);
  w.U8(flipV_);
  w.I32(angle_);
  w.I32(zoomX_);
  w.LpString(text_);
  w.LpString(onIdle_);
  w.LpString(source_);
  w.U8(repeat_);
  w.U8(autoScrap_);
  w.LpString(onPlayEnd_);
  w.U8(paused_);
  w.I32(zoomY_);
}

void TKovaLabel::LoadFromStream(ByteReader& r, int version, int depth) {
  TKovaControl::LoadFromStream(r, version, depth);
  fontName_ = r.LpString();
  fontHeight_ = r.I32();
  lineSpace_ = r.I32();
  fontStyle_ = r.U8() & 0x0F;
  alpha_ = r.I32();
  fontColor_ = r.I32();
  align_ = std::min<uint8_t>(r.U8(), kLabelRight);
  antialias_ = r.U8() != 0;
  flipH_ = r.U8() != 0;
  flipV_ = r.U8() != 0;
  angle_ = r.I32();
  // Zoom factors below 1 become 1.
  zoomX_ = std::max(1, r.I32());
  text_ = r.LpString();
  std::string source;
  if (version >= kPlaybackVersion) {
    onIdle_ = r.LpString();
    source = r.LpString();
    repeat_ = r.U8() != 0;
    autoScrap_ = r.U8() != 0;
    onPlayEnd_ = r.LpString();
    paused_ = r.U8() != 0;
    zoomY_ = std::max(1, r.I32());
  } else {
    // Versions before the playback fields take the vertical zoom from the horizontal one.
    zoomY_ = zoomX_;
  }
  // Renders once all the text and font fields are in place.
  Render();
  // The source starts a motion only if none exists yet, and `source_` is set afterwards so it
  // holds the loaded name even when SetSource is skipped.
  if (!source.empty() && !HasMotion()) SetSource(source);
  source_ = std::move(source);
}

}  // namespace kova
