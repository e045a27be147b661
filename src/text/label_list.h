// Label lists: the single-line item texts of list boxes and menus, drawn with one shared font
// setting. Each label keeps its own colour and mask bitmaps, rendered when its text or the
// font changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/bytes.h"
#include "common/colour.h"
#include "gfx/dibx.h"
#include "text/font_pixels.h"

namespace kova {

class TNxLabelList;

// The font setting a list's labels share; this is what the owning control saves.
struct LabelFont {
  int32_t quality = kQuality65;
  int32_t borderWidth = 0;
  int32_t alpha = 255;
  int32_t fontSize = 12;
  std::string fontName =
      "\x82\x6c\x82\x72 \x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ Ｐゴシック
  ColorRef textColor = 0xFFFFFF;
  ColorRef borderColor = 0;
  uint8_t flags = 0;  // GlyphStyle bits
  int32_t shadowOffset = 0;
  ColorRef shadowColor = 0;
  bool operator==(const LabelFont&) const = default;

  // The saved form; `metrics` fills the 212-byte metrics record (ignored when read back).
  void Write(ByteWriter& w, const FontMetrics& metrics) const;
  // Reads the saved form of a save of `version`: quality before 109 maps 0/1 → 0 and above
  // 1 → 3; the shadow fields exist from 122 on.
  static LabelFont Read(ByteReader& r, int32_t version);
};

// The 212-byte metrics record of the saved form, little-endian i32 fields at these offsets,
// the rest zero: 0 record size (212), 4 text height, 8 ascent, 12 descent, 16 internal leading
// (text height − em height), 20 external leading (0), 24 average width, 28 maximum width,
// 32 weight, 36 overhang, 40 em height, 44 italic (0/1), 48 underline position, 52 underline
// thickness, 56 strike-out position, 60 strike-out thickness, 64 units per em.
inline constexpr size_t kMetricsRecordSize = 212;
void WriteMetricsRecord(ByteWriter& w, const FontMetrics& m, uint8_t flags);

class TNxLabelDIB {
 public:
  explicit TNxLabelDIB(TNxLabelList& owner) : owner_(&owner) {}

  // Stores the text (CP932) and marks the label dirty when it differs.
  void SetText(const std::string& text);
  const std::string& Text() const { return text_; }
  bool Dirty() const { return dirty_; }
  void MarkDirty() { dirty_ = true; }
  // Measured size (after the list's Measure).
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  const std::vector<int32_t>& CharWidths() const { return charWidths_; }
  const TDIBX& Colour() const { return colour_; }
  const TDIBX& Mask() const { return mask_; }

  // Renders into the label's own bitmaps at the target's depth.
  void Render();
  // Draws onto the list's target with its top-left at (x, y), rendering first when needed.
  void Draw(int32_t x, int32_t y);

 private:
  friend class TNxLabelList;

  TNxLabelList* owner_;
  TDIBX colour_{0, 0, 32};
  TDIBX mask_{0, 0, 8};
  std::string text_;
  bool dirty_ = true;
  int32_t height_ = 0;
  int32_t width_ = 0;
  std::vector<int32_t> charWidths_;
};

class TNxLabelList {
 public:
  explicit TNxLabelList(TFontPixelManager& glyphs) : glyphs_(&glyphs) {}

  TNxLabelDIB& Add();
  void Delete(size_t index);
  void Clear() { labels_.clear(); }
  size_t Count() const { return labels_.size(); }
  TNxLabelDIB& Label(size_t index) { return *labels_.at(index); }

  // The bitmap labels draw on; its depth decides theirs. May be null (nothing is drawn).
  void SetTarget(TCustomDIBX* target) { target_ = target; }
  TCustomDIBX* Target() const { return target_; }

  const LabelFont& Font() const { return font_; }
  // Replaces the font setting: every label is measured again and marked dirty.
  void SetFont(const LabelFont& font);

  void MarkAllDirty();
  // Measures every label with the current font (heights, character widths, widths).
  void Measure();
  bool NeedsMeasure() const { return needsMeasure_; }
  // The widest label (measuring first when needed).
  int32_t MaxWidth();
  const FontMetrics& Metrics() const { return metrics_; }

  // The saved form (inside the owning control's data) and its reading.
  void Save(ByteWriter& w);
  void Load(ByteReader& r, int32_t version);

 private:
  friend class TNxLabelDIB;

  void MeasureLabel(TNxLabelDIB& label, std::unordered_map<uint16_t, int32_t>& cache);

  TFontPixelManager* glyphs_;
  TCustomDIBX* target_ = nullptr;
  LabelFont font_;
  FontMetrics metrics_;
  bool needsMeasure_ = true;
  std::vector<std::unique_ptr<TNxLabelDIB>> labels_;
};

}  // namespace kova
