// The gauge: a value shown as a filled bar that rises smoothly toward a higher value and, after
// a decrease, shows the lost part as a drop segment that holds and then shrinks away.
#pragma once

#include <cstdint>
#include <string>

#include "scene/frame_part.h"
#include "scene/object.h"

namespace kova {

class TKovaGauge : public TKovaControl {
 public:
  static constexpr int32_t kIdle = 0, kDropShrinking = 100, kRising = 200;

  using TKovaControl::TKovaControl;
  int GetCompoType() const override { return LT_GAUGE; }
  PropValue GetProp(int code) override;
  void SetProp(int code, const PropValue& v) override;
  bool IsPaused() const override { return paused_; }
  const std::string& OnIdle() const override { return onIdle_; }
  bool Update() override;
  void Draw(TCustomDIBX& target) override;

  int32_t ClampedValue() const;
  int32_t ShownValue() const { return shownValue_; }
  int32_t Drop() const { return drop_; }
  int32_t AnimState() const { return animState_; }
  // Lengths in pixels of the filled part and of the drop along the bar.
  int32_t FillLength() const;
  int32_t DropLength() const;

  void SaveToStream(ByteWriter& w) const override;
  void LoadFromStream(ByteReader& r, int version, int depth) override;

 private:
  bool Vertical() const { return orientation_ != 0; }
  int64_t Range() const { return int64_t{max_} - min_; }
  int32_t BarLength() const { return Vertical() ? barHeight_ : barWidth_; }
  void SetSource(const std::string& name);
  void UpdateBarSize();
  void SetValue(int32_t v);
  void Finish();

  CachedPicture picture_;
  int32_t min_ = 0, max_ = 0, value_ = 0;
  int32_t alpha_ = 255;
  bool paused_ = false;
  uint8_t orientation_ = 0;
  int32_t delay_ = 0, duration_ = 0;
  int32_t barWidth_ = 0, barHeight_ = 0;
  int32_t shownValue_ = 0, drop_ = 0, animState_ = kIdle;
  double animPos_ = 0;
  int32_t holdLeft_ = 0;
  bool reverse_ = false;
  std::string onIdle_;
  int32_t barSize_ = 0;
};

}  // namespace kova
