// The tile: one picture repeated over the control's rectangle, scrolled, spaced, zoomed,
// mirrored and blended; its frames always repeat.
#pragma once

#include "scene/images.h"

namespace kova {

class TKovaTile : public TKovaCustomImages {
 public:
  using TKovaCustomImages::TKovaCustomImages;
  ~TKovaTile() override;
  int GetCompoType() const override { return LT_TILE; }
  PropValue GetProp(int code) override;
  void SetProp(int code, const PropValue& v) override;
  const std::string& OnIdle() const override { return onIdle_; }
  bool Update() override;

  // The script sets the size; the picture never changes it.
  bool IsAutoSized() const override { return false; }
  bool PlacedByCorner() const override { return true; }
  int32_t ScrollX() const override { return scrollX_; }
  int32_t ScrollY() const override { return scrollY_; }
  void SetSource(const std::string& name);
  const std::string& Source() const { return source_; }
  // Tiles are not turned, and their rectangle takes the mouse (a mask would repeat with the
  // pattern).
  void Invalidate() override { TKovaControl::Invalidate(); }
  bool HitsOwnArea(Point) const override { return true; }
  void Draw(TCustomDIBX& target) override;
  // The tiles over the screen rectangle.
  void DrawTiles(TCustomDIBX& target);

  void SaveToStream(ByteWriter& w) const override;
  void LoadFromStream(ByteReader& r, int version, int depth) override;

 protected:
  TKovaImageList* ShownList() const override { return &list_; }
  bool RepeatsFrames() const override { return true; }
  void ApplyBrightness() override { list_.SetBrightness(brightness_); }

 private:
  mutable TKovaImageList list_;
  std::string source_, onIdle_;
  int32_t scrollX_ = 0, scrollY_ = 0, distanceX_ = 0, distanceY_ = 0;
};

}  // namespace kova
