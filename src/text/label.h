// The label: plain text lines (no markup) in one font, proportionally spaced, zoomed, turned,
// mirrored and blended like a picture; a motion file can drive it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/dibx.h"
#include "scene/images.h"

namespace kova {

class TFontPixelManager;

class TKovaLabel : public TKovaCustomImage {
 public:
  explicit TKovaLabel(TKovaBaseList* owner);
  ~TKovaLabel() override;
  int GetCompoType() const override { return LT_LABEL; }
  PropValue GetProp(int code) override;
  void SetProp(int code, const PropValue& v) override;
  bool IsPaused() const override { return paused_; }
  const std::string& OnIdle() const override { return onIdle_; }
  bool RepeatOn() const override { return repeat_; }
  bool AutoScrapOn() const override { return autoScrap_; }
  const std::string& OnPlayEnd() const override { return onPlayEnd_; }
  bool Update() override;
  void Draw(TCustomDIBX& target) override;
  void SaveToStream(ByteWriter& w) const override;
  void LoadFromStream(ByteReader& r, int version, int depth) override;

  const std::string& Text() const { return text_; }
  int32_t NaturalWidth() const { return naturalWidth_; }
  int32_t NaturalHeight() const { return naturalHeight_; }
  // Where each glyph touched the mask, in label pixels.
  const std::vector<Rect>& GlyphRects() const { return rects_; }
  const TDIBX& MaskAtlas() const { return mask_; }

 protected:
  Shown ShownPicture() const override;
  const TDIBX* HitMask() const override { return text_.empty() ? nullptr : &mask_; }

 private:
  // Lays the lines out and composes them into the atlases; sets the natural and the shown size.
  void Render();
  void SetSource(const std::string& name);

  std::string text_, fontName_, source_, onIdle_, onPlayEnd_;
  int32_t fontHeight_ = 12, lineSpace_ = 0, fontColor_ = 0;
  uint8_t fontStyle_ = 0, align_ = 0;
  bool antialias_ = true, repeat_ = false, autoScrap_ = false, paused_ = false;
  int32_t naturalWidth_ = 0, naturalHeight_ = 0;
  TDIBX colour_{1, 1, 32};
  TDIBX mask_{1, 1, 8};
  std::vector<Rect> rects_;
};

}  // namespace kova
