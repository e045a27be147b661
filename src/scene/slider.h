// Sliders and scroll bars: an integer value set by dragging a thumb along a bar, by the end
// buttons (with auto-repeat), by pressing the bar (a slider jumps there, a scroll bar pages)
// and by the arrow keys, drawn from three pictures of the cache.
#pragma once

#include <cstdint>
#include <string>

#include "scene/frame_part.h"
#include "scene/object.h"

namespace kova {

class TKovaSlider : public TKovaControl {
 public:
  enum DragState : int32_t {
    kIdle = 0,
    kDragging = 1,
    kFirstButton = 2,
    kSecondButton = 3,
    kPagingToMin = 4,
    kPagingToMax = 5
  };
  // Cell states of the thumb and the buttons.
  static constexpr int32_t kNormal = 0, kHover = 1, kPressed = 2;
  // Auto-repeat of held buttons and of paging: the first step after this long, then every
  // kRepeatStep.
  static constexpr int32_t kRepeatFirst = 300, kRepeatStep = 50;

  using TKovaControl::TKovaControl;
  int GetCompoType() const override { return LT_SLIDER; }
  PropValue GetProp(int code) override;
  void SetProp(int code, const PropValue& v) override;
  bool IsPaused() const override { return paused_; }
  const std::string& OnIdle() const override { return onIdle_; }
  void Draw(TCustomDIBX& target) override;
  void DoLButtonDown() override;
  void DoLButtonUp() override;
  void DoMouseMove() override;
  void DoMouseOut() override;
  void CaptureTick() override;
  void DoKeyRepeat() override;

  // The value as read: Value clamped to [Min, Max] (Min wins when Max < Min).
  int32_t ClampedValue() const;
  int32_t ThumbPos() const { return thumbPos_; }
  int32_t State() const { return dragState_; }
  int32_t ThumbState() const { return thumbState_; }
  int32_t ButtonState(int i) const { return buttonState_[i & 1]; }
  bool TrackPressed() const { return trackPressed_; }
  bool Vertical() const { return orientation_ != 0; }

  // Screen rectangles of the parts.
  virtual Rect BarRect() const;
  virtual Rect ThumbRect() const;
  Rect ButtonRect(int i) const;

  void SaveToStream(ByteWriter& w) const override;
  void LoadFromStream(ByteReader& r, int version, int depth) override;

 protected:
  void UpdateLayout();
  // What the thumb adds to the length beyond the bar: a slider's thumb centre runs the whole
  // bar, a scroll bar's thumb stays inside it.
  virtual int32_t ThumbOverhang() const { return ThumbLength(); }
  // The thumb's offset along the bar for the clamped value.
  virtual int32_t ThumbPosFor() const;
  virtual void DrawBar(TCustomDIBX& target, const Rect& bar);
  virtual bool FirstButtonIncreases() const { return Vertical(); }
  virtual int IncreaseKey() const;
  virtual int DecreaseKey() const;
  // The value under the pointer at p on the axis, for a drag or (bar) for a press on the bar.
  virtual int64_t ValueAt(int32_t p, bool bar) const;
  // What a press on the bar does once it hit (a slider jumps, a scroll bar pages).
  virtual void PressBar(int32_t p);
  // How far a page of the bar steps (scroll bars only page).
  virtual int32_t LargeChange() const { return 0; }

  void UpdateBarSize();
  void UpdateThumbPos();
  void ChangeValue(int64_t v);
  void StepBy(int64_t n);
  int64_t Range() const { return int64_t{max_} - min_; }
  // Length of the bar and of the thumb along the axis.
  int32_t BarLength() const { return Vertical() ? barHeight_ : barWidth_; }
  int32_t ThumbLength() const { return Vertical() ? thumbHeight_ : thumbWidth_; }
  int32_t Pointer() const;
  int32_t AxisStart(const Rect& r) const { return Vertical() ? r.top : r.left; }
  bool HitBar() const;
  bool HitThumb() const;
  bool HitButton(int i) const;
  void SetThumbState(int32_t s);
  void SetButtonState(int i, int32_t s);
  void SetTrackPressed(bool on);
  void UpdateHover();
  void Capture();
  void PostHandler(const std::string& handler, int code, std::vector<std::string> args = {});

  CachedPicture bar_, thumb_, button_;
  int32_t min_ = 0, max_ = 0, value_ = 0;
  int32_t alpha_ = 255;
  bool paused_ = false;
  uint8_t orientation_ = 0;
  std::string onNotify_, onHold_, onRelease_, onIdle_;
  int32_t barWidth_ = 0, barHeight_ = 0, thumbWidth_ = 0, thumbHeight_ = 0, buttonWidth_ = 0,
          buttonHeight_ = 0;
  int32_t thumbPos_ = 0, thumbState_ = kNormal;
  int32_t buttonState_[2] = {kNormal, kNormal};
  int32_t dragOffset_ = 0, repeatLeft_ = 0;
  bool trackPressed_ = false;
  int32_t smallChange_ = 1;
  bool captureMask_ = false;
  int32_t barSize_ = 0;
  int32_t dragState_ = kIdle;

 private:
  void SetPicture(CachedPicture& which, const std::string& name);
  TVellCollection* Cache() const;
};

class TKovaScrollbar : public TKovaSlider {
 public:
  using TKovaSlider::TKovaSlider;
  int GetCompoType() const override { return LT_SCROLLBAR; }
  PropValue GetProp(int code) override;
  void SetProp(int code, const PropValue& v) override;
  Rect BarRect() const override;
  Rect ThumbRect() const override;

  void SaveToStream(ByteWriter& w) const override;
  void LoadFromStream(ByteReader& r, int version, int depth) override;

 protected:
  int32_t ThumbOverhang() const override { return 0; }
  int32_t ThumbPosFor() const override;
  void DrawBar(TCustomDIBX& target, const Rect& bar) override;
  bool FirstButtonIncreases() const override { return false; }
  int IncreaseKey() const override;
  int DecreaseKey() const override;
  int64_t ValueAt(int32_t p, bool bar) const override;
  void PressBar(int32_t p) override;
  int32_t LargeChange() const override { return largeChange_; }

 private:
  int32_t largeChange_ = 1;
};

}  // namespace kova
