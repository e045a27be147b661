/*
 * Keeps many single-line CP932 labels that share one font setting. The list measures every label's
 * character widths and height in one pass through the glyph manager. Each label then renders its
 * own colour bitmap and 8-bit mask from those widths and draws them onto the list's target.
 * SetText and SetFont only set flags (the list's needsMeasure_, the labels' dirty_), and Draw,
 * Render, MaxWidth and Save measure first when needed, so widths match the text before any glyph
 * is composed. LabelFont reads and writes the font setting inside the owning control's saved data.
 */
#include "text/label_list.h"

#include <algorithm>
#include <unordered_map>

#include "common/cp932.h"

namespace kova {

namespace {

// Versions of the owning control's data that added fields.
constexpr int32_t kVersionQualityModes = 109;  // before: 0/1 antialias flag
constexpr int32_t kVersionShadow = 122;

// Character codes of a CP932 text: single bytes, or lead × 256 + trail.
std::vector<uint16_t> CodesOf(const std::string& text) {
  std::vector<uint16_t> codes;
  // Each character becomes one code, a two-byte character packed lead byte first: the bytes 0x82
  // 0xA0 give 0x82A0.
  for (size_t i = 0; i < text.size();) {
    const size_t len = cp932::CharLen(text, i);
    const auto lead = static_cast<uint8_t>(text[i]);
    codes.push_back(len == 2 ? static_cast<uint16_t>(lead << 8 | static_cast<uint8_t>(text[i + 1]))
                             : lead);
    i += len;
  }
  return codes;
}

// A colour reference as a pixel of `dib`; "none" draws black.
uint32_t Native(const TCustomDIBX& dib, ColorRef c) {
  const int64_t n = dib.NativeColor(c);
  return n < 0 ? 0 : static_cast<uint32_t>(n);
}

}  // namespace

void WriteMetricsRecord(ByteWriter& w, const FontMetrics& m, uint8_t flags) {
  const size_t start = w.Size();
  w.U32(static_cast<uint32_t>(kMetricsRecordSize));
  for (int32_t v :
       {m.textHeight, m.ascent, m.descent, m.textHeight - m.emHeight, 0, m.averageWidth, m.maxWidth,
        m.weight, m.overhang, m.emHeight, (flags & kStyleItalic) ? 1 : 0, m.underlinePosition,
        m.underlineThickness, m.strikePosition, m.strikeThickness, m.unitsPerEm})
    w.I32(v);
  // The record so far is a 4-byte size plus 16 four-byte fields, 68 bytes, so this pads it with
  // 144 zero bytes to the fixed 212.
  while (w.Size() - start < kMetricsRecordSize)
    w.U8(0);
}

void LabelFont::Write(ByteWriter& w, const FontMetrics& metrics) const {
  w.I32(quality);
  w.I32(borderWidth);
  w.I32(alpha);
  w.I32(fontSize);
  w.LpString(fontName);
  w.I32(textColor);
  w.I32(borderColor);
  w.U8(flags);
  WriteMetricsRecord(w, metrics, flags);
  w.I32(shadowOffset);
  w.I32(shadowColor);
}

LabelFont LabelFont::Read(ByteReader& r, int32_t version) {
  LabelFont f;
  f.quality = r.I32();
  if (version < kVersionQualityModes) f.quality = f.quality > 1 ? kQuality65 : kQualityMono;
  f.borderWidth = r.I32();
  f.alpha = r.I32();
  f.fontSize = r.I32();
  f.fontName = r.LpString();
  f.textColor = r.I32();
  f.borderColor = r.I32();
  f.flags = r.U8();
  r.Skip(kMetricsRecordSize);  // measured again from the face
  // Saves before the shadow version end after the metrics record, so their labels get no shadow.
  if (version >= kVersionShadow) {
    f.shadowOffset = r.I32();
    f.shadowColor = r.I32();
  } else {
    f.shadowOffset = 0;
    f.shadowColor = 0;
  }
  return f;
}

void TNxLabelDIB::SetText(const std::string& text) {
  // Equal text returns early. Any change re-measures every label of the list, because widths are
  // measured list-wide.
  if (text == text_) return;
  text_ = text;
  dirty_ = true;
  owner_->needsMeasure_ = true;
}

void TNxLabelDIB::Render() {
  TNxLabelList& list = *owner_;
  // Measuring first keeps charWidths_, width_ and height_ in step with the current text and font
  // before the bitmaps are sized from them.
  if (list.needsMeasure_) list.Measure();
  const LabelFont& f = list.font_;
  // Without a target the colour bitmap is 32-bit; Draw renders again when the target's depth
  // differs.
  const int bits = list.target_ ? list.target_->BitCount() : 32;
  if (colour_.Width() != width_ || colour_.Height() != height_ || colour_.BitCount() != bits)
    colour_.SetSize(width_, height_, bits);
  if (mask_.Width() != width_ || mask_.Height() != height_) mask_.SetSize(width_, height_, 8);
  mask_.Fill(0);
  TFontPixelManager& glyphs = *list.glyphs_;
  glyphs.SetQualityMode(f.quality);
  const uint32_t shadow = Native(colour_, f.shadowColor);
  const uint32_t border = Native(colour_, f.borderColor);
  const uint32_t text = Native(colour_, f.textColor);
  const std::vector<uint16_t> codes = CodesOf(text_);
  int32_t x = 0;
  // Both sizes bound the loop, so codes and widths of different lengths never index past either.
  for (size_t i = 0; i < codes.size() && i < charWidths_.size(); ++i) {
    const auto glyph = glyphs.GetGlyph(codes[i], f.fontName, f.flags, f.fontSize);
    // Each glyph gets a cell as wide as its measured width and as high as the font size, placed
    // left to right. The first and last characters are flagged to Compose.
    const Rect cell{x, 0, x + charWidths_[i], f.fontSize};
    Compose(*glyph, colour_, mask_, false, shadow, border, text, i + 1 == codes.size(), i == 0,
            f.shadowOffset, f.borderWidth, cell);
    x += charWidths_[i];
  }
  dirty_ = false;
}

void TNxLabelDIB::Draw(int32_t x, int32_t y) {
  TCustomDIBX* target = owner_->target_;
  if (!target) return;
  if (owner_->needsMeasure_) owner_->Measure();
  if (dirty_ || colour_.BitCount() != target->BitCount()) Render();
  if (width_ <= 0 || height_ <= 0) return;
  const LabelFont& f = owner_->font_;
  const Rect all = mask_.Bounds();
  // With no border and no shadow only the text colour is involved, so the mask alone is filled
  // with it at the font's alpha. Otherwise the composed colour bitmap is drawn through the mask,
  // blended when alpha is below 255.
  if (f.borderWidth <= 0 && f.shadowOffset <= 0) {
    target->FillMask(x, y, f.alpha, Native(*target, f.textColor), false, false, all, mask_);
  } else if (f.alpha < 255) {
    target->DrawMaskAlpha(x, y, all, colour_, f.alpha, mask_);
  } else {
    target->DrawMask(x, y, all, colour_, mask_);
  }
}

TNxLabelDIB& TNxLabelList::Add() {
  labels_.push_back(std::make_unique<TNxLabelDIB>(*this));
  return *labels_.back();
}

void TNxLabelList::Delete(size_t index) {
  if (index < labels_.size()) labels_.erase(labels_.begin() + static_cast<ptrdiff_t>(index));
}

void TNxLabelList::SetFont(const LabelFont& font) {
  font_ = font;
  needsMeasure_ = true;
  MarkAllDirty();
}

void TNxLabelList::MarkAllDirty() {
  for (auto& l : labels_)
    l->dirty_ = true;
}

void TNxLabelList::Measure() {
  metrics_ = glyphs_->Metrics(font_.fontName, font_.flags, font_.fontSize);
  std::unordered_map<uint16_t, int32_t> cache;  // this pass's widths by character code
  for (auto& l : labels_)
    MeasureLabel(*l, cache);
  needsMeasure_ = false;
}

void TNxLabelList::MeasureLabel(TNxLabelDIB& label, std::unordered_map<uint16_t, int32_t>& cache) {
  // extra is the room each character takes beyond its ABC width: the overhang, the border on both
  // sides and the shadow once. With overhang 1, border 2 and shadow 3, extra is 8.
  const int32_t extra =
      metrics_.overhang + 2 * std::max(0, font_.borderWidth) + std::max(0, font_.shadowOffset);
  // The height does not depend on the text: border 2, shadow 3 and text height 16 give 2·2+3+16 =
  // 23 for every label of the list.
  label.height_ = extra - metrics_.overhang + metrics_.textHeight;
  const std::vector<uint16_t> codes = CodesOf(label.text_);
  std::vector<int32_t> widths(codes.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    const uint16_t code = codes[i];
    if (i + 1 == codes.size()) {
      // The last character keeps its whole black box: a negative C is left out.
      const AbcWidths w = glyphs_->Abc(code, font_.fontName, font_.flags, font_.fontSize);
      // Hardened: this width is not stored in the pass's cache, so other labels' inner
      // characters keep their ordinary width.
      widths[i] = w.a + w.b + std::max(0, w.c) + extra;
      continue;
    }
    auto it = cache.find(code);
    if (it == cache.end()) {
      const AbcWidths w = glyphs_->Abc(code, font_.fontName, font_.flags, font_.fontSize);
      // Inner characters use the advance a+b+c, which a negative C shrinks. The first occurrence
      // of a code fills the cache for the rest of this pass.
      it = cache.emplace(code, w.a + w.b + w.c + extra).first;
    }
    widths[i] = it->second;
  }
  label.charWidths_ = std::move(widths);
  int32_t sum = 0;
  for (int32_t w : label.charWidths_)
    sum += w;
  // Negative ABC values can make the sum negative, so the width is held at 0 at least.
  label.width_ = std::max(0, sum);
}

int32_t TNxLabelList::MaxWidth() {
  if (needsMeasure_) Measure();
  int32_t widest = 0;
  for (const auto& l : labels_)
    widest = std::max(widest, l->width_);
  return widest;
}

void TNxLabelList::Save(ByteWriter& w) {
  if (needsMeasure_) Measure();
  // Measuring first fills metrics_ for the current font, and the saved metrics record is written
  // from it.
  font_.Write(w, metrics_);
}

void TNxLabelList::Load(ByteReader& r, int32_t version) {
  // Loading goes through SetFont, so every label is measured and rendered again with the read
  // setting.
  SetFont(LabelFont::Read(r, version));
}

}  // namespace kova
