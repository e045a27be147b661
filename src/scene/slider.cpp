/*
 * Implements a slider control and a scrollbar derived from it. Three pictures (bar, thumb,
 * buttons) give the part sizes, the part sizes give the control's bounds, and the value fixes the
 * thumb's offset along the bar. Mouse input runs through a drag state: hover states come from mask
 * hit tests, a press picks a thumb drag, a button step or a bar press, CaptureTick repeats button
 * steps and paging while the press is held, and the release returns to idle. Value changes from
 * input go through ChangeValue, which posts OnNotify. The scrollbar overrides geometry, value
 * mapping, bar presses and bar drawing, and adds LargeChange.
 */
#include "scene/slider.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "common/saturate.h"
#include "gfx/dibx.h"
#include "gfx/vell_collection.h"
#include "scene/scene.h"
#include "scene/services.h"

namespace kova {
namespace {

// The arrow keys' virtual-key codes: left, up, right, down.
constexpr int kKeyLeft = 0x25, kKeyUp = 0x26, kKeyRight = 0x27, kKeyDown = 0x28;

// Data versions from which slider records hold CaptureMask and BarSize.
constexpr int kCaptureMaskVersion = 119, kBarSizeVersion = 128;

// Halves toward zero, as the layout's divisions do.
int32_t Half(int32_t v) {
  return v / 2;
}

// Nearest integer, halves to even, saturated.
int64_t RoundEven(double v) {
  // NaN maps to 0; the clamp keeps the cast inside int64 for infinities and huge values.
  if (std::isnan(v)) return 0;
  return static_cast<int64_t>(std::clamp(std::nearbyint(v), -9.2e18, 9.2e18));
}

}  // namespace

TVellCollection* TKovaSlider::Cache() const {
  // A control outside a scene, or a scene without services, yields a null cache.
  SceneServices* s = owner_ ? owner_->Services() : nullptr;
  return s ? s->pictures : nullptr;
}

int32_t TKovaSlider::ClampedValue() const {
  // Value may be stored outside [Min, Max] and readers see it clamped. When Min exceeds Max, a
  // value below Min gives Min and any other gives Max: with Min 10 and Max 3, a value of 5 gives
  // 10 and a value of 20 gives 3.
  if (value_ < min_) return min_;
  return std::min(value_, max_);
}

int32_t TKovaSlider::Pointer() const {
  // Screen() is non-const, hence the cast; with no screen the pointer reads as 0.
  const TKovaBase* s = const_cast<TKovaSlider*>(this)->Screen();
  if (!s) return 0;
  return Vertical() ? s->mouseY : s->mouseX;
}

// ---- Pictures and layout ----

void TKovaSlider::SetPicture(CachedPicture& which, const std::string& name) {
  // Setting the same name again does nothing: no reload, no layout pass.
  if (name == which.Name()) return;
  // A damaged file leaves the part without a picture; the sizes and the layout follow before
  // the error goes on to whoever set the name.
  std::exception_ptr failure;
  try {
    which.SetName(Cache(), name);
  } catch (const Error&) {
    failure = std::current_exception();
  }
  // Cell sizes come from the pictures: the bar picture holds two halves side by side, the thumb
  // three state cells, and the buttons six cells (three states per button). For example, a 90x20
  // thumb picture gives 30x20 cells.
  if (&which == &bar_) {
    UpdateBarSize();
  } else if (&which == &thumb_) {
    thumbWidth_ = thumb_.Width() / 3;
    thumbHeight_ = thumb_.Height();
  } else {
    buttonWidth_ = button_.Width() / 6;
    buttonHeight_ = button_.Height();
  }
  // Layout runs even after a failed load, so the bounds match the pictures that did load.
  UpdateLayout();
  if (failure) std::rethrow_exception(failure);
}

void TKovaSlider::UpdateBarSize() {
  barWidth_ = bar_.Width() / 2;
  barHeight_ = bar_.Height();
  // A positive BarSize replaces the bar's length along the axis (height when vertical, width
  // otherwise); zero or negative keeps the picture's size.
  if (barSize_ > 0) (Vertical() ? barHeight_ : barWidth_) = barSize_;
}

void TKovaSlider::UpdateLayout() {
  int32_t w = 0, h = 0;
  // Without a bar of positive size the control collapses to 0x0, which Draw treats as nothing to
  // draw.
  if (barWidth_ > 0 && barHeight_ > 0) {
    // The length along the axis is bar + ThumbOverhang + two buttons; for example, bar 200,
    // overhang 20 and buttons 16 give 252. It is summed in 64 bits and saturated, since BarSize
    // can be any int32.
    const int64_t along = int64_t{Vertical() ? barHeight_ : barWidth_} + ThumbOverhang() +
                          2 * int64_t{Vertical() ? buttonHeight_ : buttonWidth_};
    // Across the axis the largest of the three parts sets the size; the smaller parts are centred
    // in it by the rectangles below.
    const int32_t across = Vertical() ? std::max({barWidth_, thumbWidth_, buttonWidth_})
                                      : std::max({barHeight_, thumbHeight_, buttonHeight_});
    (Vertical() ? h : w) = Sat32(along);
    (Vertical() ? w : h) = across;
  }
  SetWidth(w);
  SetHeight(h);
  // The bar length may have changed, so the thumb offset is recomputed.
  UpdateThumbPos();
}

int32_t TKovaSlider::ThumbPosFor() const {
  // Offset = (value - Min) / Range * BarLength, rounded half to even; for example, Min 0, value
  // 25, a Range of 100 and BarLength 200 give 50. An empty or inverted range puts the thumb at 0.
  const int64_t r = Range();
  if (r <= 0) return 0;
  return Sat32(RoundEven(double(int64_t{ClampedValue()} - min_) / double(r) * BarLength()));
}

void TKovaSlider::UpdateThumbPos() {
  const int32_t pos = ThumbPosFor();
  // Only a changed offset repaints.
  if (pos == thumbPos_) return;
  thumbPos_ = pos;
  Invalidate();
}

// ---- Rectangles and hit tests ----

// Rectangles are computed in 64 bits: a bar may be far longer than any screen.
Rect TKovaSlider::BarRect() const {
  const int64_t sl = ScreenLeft(), st = ScreenTop();
  // Horizontally the bar starts after the first button plus half a thumb, so the thumb's centre
  // can reach both bar ends; the vertical case does the same on y. Across the axis the bar is
  // centred.
  const int64_t x =
      Vertical() ? sl + Half(width_ - barWidth_) : sl + buttonWidth_ + Half(thumbWidth_);
  const int64_t y =
      Vertical() ? st + buttonHeight_ + Half(thumbHeight_) : st + Half(height_ - barHeight_);
  return RectAt(x, y, barWidth_, barHeight_);
}

Rect TKovaSlider::ThumbRect() const {
  const int64_t sl = ScreenLeft(), st = ScreenTop();
  const int64_t x = Vertical() ? sl + Half(width_ - thumbWidth_) : sl + buttonWidth_ + thumbPos_;
  // Vertical sliders put Min at the bottom: pos 0 centres the thumb on the bar's bottom edge, and
  // pos equal to the bar height centres it on the top edge, so a larger value moves the thumb up.
  const int64_t y = Vertical() ? st + buttonHeight_ + int64_t{barHeight_} - thumbPos_
                               : st + Half(height_ - thumbHeight_);
  return RectAt(x, y, thumbWidth_, thumbHeight_);
}

Rect TKovaSlider::ButtonRect(int i) const {
  const int64_t sl = ScreenLeft(), st = ScreenTop();
  int64_t x, y;
  if (Vertical()) {
    x = sl + Half(width_ - buttonWidth_);
    // Button 0 is the top or left one, button 1 the bottom or right one; both are centred across
    // the axis.
    y = i == 0 ? st : st + height_ - buttonHeight_;
  } else {
    x = i == 0 ? sl : sl + width_ - buttonWidth_;
    y = st + Half(height_ - buttonHeight_);
  }
  return RectAt(x, y, buttonWidth_, buttonHeight_);
}

namespace {

// Whether the mask of the picture is above 127 at (x, y). Hardened: an offset beyond the frame
// along the tiled axis (a bar longer than its picture) wraps into the half it was tiled from;
// any other point outside the frame is no hit.
bool MaskHit(const CachedPicture& pic, int64_t x, int64_t y, int32_t wrapX, int32_t wrapY) {
  const TVellItemFrame* f = pic.Frame();
  // With no frame or no mask, any point inside the rectangle hits.
  if (!f || !f->mask) return true;
  const TCustomDIBX& m = *f->mask;
  // For example, wrapX 50 and x 130 test column 30 of the mask.
  if (wrapX > 0 && x >= wrapX) x %= wrapX;
  if (wrapY > 0 && y >= wrapY) y %= wrapY;
  if (x < 0 || y < 0 || x >= m.Width() || y >= m.Height()) return false;
  return m.GetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y)) > 127;
}

}  // namespace

bool TKovaSlider::HitBar() const {
  const TKovaBase* s = const_cast<TKovaSlider*>(this)->Screen();
  const Rect r = BarRect();
  if (!s || !r.Contains(s->mouseX, s->mouseY)) return false;
  // A horizontal bar tiles along x, so x wraps at half the picture width and lands in the left
  // half; a vertical bar wraps y at the picture height.
  const int32_t half = bar_.Width() / 2;
  return MaskHit(bar_, int64_t{s->mouseX} - r.left, int64_t{s->mouseY} - r.top,
                 Vertical() ? 0 : half, Vertical() ? bar_.Height() : 0);
}

bool TKovaSlider::HitThumb() const {
  const TKovaBase* s = const_cast<TKovaSlider*>(this)->Screen();
  const Rect r = ThumbRect();
  if (!s || !r.Contains(s->mouseX, s->mouseY)) return false;
  // Without CaptureMask the whole thumb rectangle counts as a hit.
  if (!captureMask_) return true;
  return MaskHit(thumb_, int64_t{s->mouseX} - r.left, int64_t{s->mouseY} - r.top, 0, 0);
}

bool TKovaSlider::HitButton(int i) const {
  const TKovaBase* s = const_cast<TKovaSlider*>(this)->Screen();
  const Rect r = ButtonRect(i);
  if (!s || !r.Contains(s->mouseX, s->mouseY)) return false;
  // The mask is tested in the button's normal-state cell: button 1 shifts x by three cells into
  // its own half of the picture.
  return MaskHit(button_, int64_t{s->mouseX} - r.left + int64_t{i} * 3 * buttonWidth_,
                 int64_t{s->mouseY} - r.top, 0, 0);
}

// ---- States ----

void TKovaSlider::SetThumbState(int32_t s) {
  if (s == thumbState_) return;
  thumbState_ = s;
  Invalidate();
}

void TKovaSlider::SetButtonState(int i, int32_t s) {
  if (s == buttonState_[i]) return;
  buttonState_[i] = s;
  Invalidate();
}

void TKovaSlider::SetTrackPressed(bool on) {
  if (on == trackPressed_) return;
  trackPressed_ = on;
  Invalidate();
}

void TKovaSlider::UpdateHover() {
  // A slider with no range, a paused one, or one with ignoreMouse_ equal to 1 shows no hover.
  const bool live = Range() > 0 && ignoreMouse_ != 1 && !paused_;
  SetThumbState(live && HitThumb() ? kHover : kNormal);
  for (int i = 0; i < 2; ++i)
    SetButtonState(i, live && HitButton(i) ? kHover : kNormal);
}

void TKovaSlider::Capture() {
  if (TKovaBase* s = Screen()) {
    // Capturing the left button and clearing the screen's click flag keeps the press from also
    // showing up as @LClick.
    s->capture |= TKovaBase::kCaptureLeft;
    s->leftClick = false;
  }
}

void TKovaSlider::PostHandler(const std::string& handler, int code, std::vector<std::string> args) {
  // Nothing is posted for an empty handler name or for a control outside a scene.
  if (!handler.empty() && owner_)
    owner_->Events().Post(Id(), handler, std::move(args), static_cast<uint8_t>(code));
}

// Decision: OnNotify is posted only when the value changes (a step at the end of the range
// posts nothing), as the comparison with the clamped value implies.
void TKovaSlider::ChangeValue(int64_t v) {
  // The comparison uses the value readers see: with 150 stored and Max 100, a request of 100 posts
  // nothing and leaves 150 stored.
  const int32_t next = Sat32(v);
  if (next == ClampedValue()) return;
  value_ = next;
  UpdateThumbPos();
  PostHandler(onNotify_, PR_ONNOTIFY, {std::to_string(ClampedValue())});
}

void TKovaSlider::StepBy(int64_t n) {
  // The upper bound is max(Min, Max), so an inverted range pins the result to Min. For example,
  // Min 0, Max 10, value 8 and step 5 give 10.
  ChangeValue(std::clamp<int64_t>(int64_t{ClampedValue()} + n, min_, std::max(min_, max_)));
}

int64_t TKovaSlider::ValueAt(int32_t p, bool bar) const {
  const int64_t l = BarLength();
  // Hardened: a bar of no length leaves the value where it is instead of dividing by zero.
  if (l <= 0) return ClampedValue();
  // dragOffset_ is where in the thumb the pointer grabbed it (0 for a bar press), so the value
  // follows the thumb instead of jumping to the pointer.
  const int64_t offset = int64_t{p} - AxisStart(BarRect()) - dragOffset_;
  // Hardened: a drag of a vertical slider measures from L, not L - 1, so a thumb grabbed and
  // jiggled stays on its value; a press on the bar keeps L - 1.
  const int64_t along = !Vertical() ? offset : (bar ? l - 1 : l) - offset;
  // For example, Range 100, length 200 and a horizontal offset of 51 give 100 / 200 * 51 = 25.5,
  // which rounds to 26 (half to even).
  const int64_t v = min_ + RoundEven(double(Range()) / double(l) * double(along));
  return std::clamp<int64_t>(v, min_, std::max(min_, max_));
}

void TKovaSlider::PressBar(int32_t p) {
  // A slider bar press jumps the value to the pointer, then continues as a thumb drag until the
  // release.
  PostHandler(onHold_, PR_ONHOLD);
  SetThumbState(kPressed);
  dragState_ = kDragging;
  dragOffset_ = 0;
  ChangeValue(ValueAt(p, true));
  Capture();
}

// ---- Input ----

void TKovaSlider::DoMouseMove() {
  // While idle, the hover states follow the pointer; during a drag, the value does. During button
  // holds or paging, a move changes nothing here, and CaptureTick rechecks the position.
  if (dragState_ == kIdle)
    UpdateHover();
  else if (dragState_ == kDragging)
    ChangeValue(ValueAt(Pointer(), false));
  TKovaControl::DoMouseMove();
}

void TKovaSlider::DoMouseOut() {
  if (dragState_ == kIdle) {
    SetThumbState(kNormal);
    SetButtonState(0, kNormal);
    SetButtonState(1, kNormal);
  }
  TKovaControl::DoMouseOut();
}

void TKovaSlider::DoLButtonDown() {
  // The base press runs first, whatever this control then does with it.
  TKovaControl::DoLButtonDown();
  // The press is ignored when another press is in progress, when ignoreMouse_ is neither 0 nor 4,
  // or when Range is below 1.
  if (dragState_ != kIdle || (ignoreMouse_ != 0 && ignoreMouse_ != 4) || Range() < 1) return;
  const int32_t p = Pointer();
  // The hover states from the last mouse move decide the target: the thumb first, then the
  // buttons, then the bar.
  if (thumbState_ == kHover) {
    PostHandler(onHold_, PR_ONHOLD);
    Capture();
    dragOffset_ = p - AxisStart(ThumbRect());
    // Only LT_SLIDER measures the grab from the thumb's centre, matching its bar starting half a
    // thumb in; other types measure from the thumb's start.
    if (GetCompoType() == LT_SLIDER) dragOffset_ -= Half(ThumbLength());
    SetThumbState(kPressed);
    dragState_ = kDragging;
    return;
  }
  for (int i = 0; i < 2; ++i) {
    if (buttonState_[i] != kHover) continue;
    // The first button increases the value exactly when FirstButtonIncreases is true; the second
    // button does the opposite.
    const bool up = (i == 0) == FirstButtonIncreases();
    StepBy(up ? smallChange_ : -int64_t{smallChange_});
    Capture();
    SetButtonState(i, kPressed);
    // The first step happens at once; repeats wait kRepeatFirst of frame time in CaptureTick.
    repeatLeft_ = kRepeatFirst;
    // dragState_ records which button is held: kFirstButton + 0 or + 1.
    dragState_ = kFirstButton + i;
    return;
  }
  if (HitBar()) PressBar(p);
}

// Decision: the first tick runs in the frame after the press (the scene calls CaptureTick in
// the frames the press is held), so at 16 ms frames the first repeat comes 19 frames after it.
void TKovaSlider::CaptureTick() {
  if (dragState_ != kFirstButton && dragState_ != kSecondButton && dragState_ != kPagingToMin &&
      dragState_ != kPagingToMax)
    return;
  // Without an owner no time passes, so repeats never fire.
  const int32_t delta = owner_ ? owner_->FrameDelta() : 0;
  repeatLeft_ = Sat32(int64_t{repeatLeft_} - delta);
  if (repeatLeft_ > 0) return;
  // Adding to the leftover, which may be negative, ties the repeat cadence to elapsed time rather
  // than to frame boundaries.
  repeatLeft_ += kRepeatStep;
  if (dragState_ == kFirstButton || dragState_ == kSecondButton) {
    const int i = dragState_ - kFirstButton;
    // Sliding off the button pauses the repeat and shows the button normal without ending the
    // hold; moving back on resumes it.
    SetButtonState(i, HitButton(i) ? kPressed : kNormal);
    if (buttonState_[i] != kPressed) return;
    const bool up = (i == 0) == FirstButtonIncreases();
    StepBy(up ? smallChange_ : -int64_t{smallChange_});
    return;
  }
  // Paging pauses while the pointer is off the bar.
  if (!HitBar()) {
    SetTrackPressed(false);
    return;
  }
  const Rect thumb = ThumbRect();
  const int32_t p = Pointer();
  const int32_t start = AxisStart(thumb);
  // Paging stops once the thumb reaches the pointer. Toward Min, that is when the thumb's start is
  // at or before the pointer; toward Max, when the pointer is before the thumb's end.
  const bool reached =
      dragState_ == kPagingToMin ? p >= start : int64_t{p} < int64_t{start} + ThumbLength();
  if (reached) {
    SetTrackPressed(false);
    return;
  }
  StepBy(dragState_ == kPagingToMin ? -int64_t{LargeChange()} : LargeChange());
  SetTrackPressed(true);
}

void TKovaSlider::DoLButtonUp() {
  TKovaControl::DoLButtonUp();
  if (dragState_ == kIdle) return;
  // Only a thumb drag, including a slider's bar press, posts OnRelease; button holds and paging
  // end silently.
  if (dragState_ == kDragging) PostHandler(onRelease_, PR_ONRELEASE);
  dragState_ = kIdle;
  // Hover is recomputed, since the pointer may have left the parts during the hold.
  UpdateHover();
  SetTrackPressed(false);
}

int TKovaSlider::IncreaseKey() const {
  // On a slider, Up increases because Min is at the bottom; the scrollbar reverses the vertical
  // keys.
  return Vertical() ? kKeyUp : kKeyRight;
}
int TKovaSlider::DecreaseKey() const {
  return Vertical() ? kKeyDown : kKeyLeft;
}

// Decision: the keys compare the clamped Value with the ends, so a stored Value beyond Max
// takes no step up.
void TKovaSlider::DoKeyRepeat() {
  if (owner_) {
    const int32_t v = ClampedValue();
    // Increase wins when both keys trigger in one frame; the base handling runs once on either
    // path.
    if (owner_->WasKeyTriggered(IncreaseKey()) && v < max_) {
      // Steps stop at the range ends; for example, Max 100, value 97 and SmallChange 5 give 100.
      ChangeValue(std::min<int64_t>(max_, int64_t{v} + smallChange_));
      TKovaControl::DoKeyRepeat();
      return;
    }
    if (owner_->WasKeyTriggered(DecreaseKey()) && v > min_)
      ChangeValue(std::max<int64_t>(min_, int64_t{v} - smallChange_));
  }
  TKovaControl::DoKeyRepeat();
}

// ---- Drawing ----

void TKovaSlider::Draw(TCustomDIBX& target) {
  // A control with no width or height, or lying off the target, draws nothing, children included.
  if (width_ == 0 || height_ == 0) return;
  if (ScreenRect().Intersect(target.Bounds()).Empty()) return;
  // Without a bar frame neither thumb nor buttons draw, but the children still do.
  if (bar_.Frame()) {
    DrawBar(target, BarRect());
    // Hardened: the opacity is clamped to what the blend modes know (0..511).
    const int32_t a = std::clamp(alpha_, 0, 511);
    if (thumbWidth_ > 0 && thumbHeight_ > 0 && Range() > 0) {
      const Rect t = ThumbRect();
      // The thumb cell follows its state: at state value 1 with 30-wide cells, columns 30..60 are
      // used.
      DrawFramePart(*thumb_.Frame(), target, t.left, t.top, a, false, false,
                    {thumbState_ * thumbWidth_, 0, (thumbState_ + 1) * thumbWidth_, thumbHeight_});
    }
    if (buttonWidth_ >= 1 && buttonHeight_ >= 1 && button_.Frame()) {
      for (int i = 0; i < 2; ++i) {
        const Rect b = ButtonRect(i);
        // Button cell = i * 3 + state; for example, the second button at state value 2 takes cell
        // 5, the last of the six.
        const int32_t cell = i * 3 + buttonState_[i];
        DrawFramePart(*button_.Frame(), target, b.left, b.top, a, false, false,
                      {cell * buttonWidth_, 0, (cell + 1) * buttonWidth_, buttonHeight_});
      }
    }
  }
  DrawChildren(target);
}

void TKovaSlider::DrawBar(TCustomDIBX& target, const Rect& bar) {
  const TVellItemFrame& f = *bar_.Frame();
  const int32_t hw = bar_.Width() / 2, ph = bar_.Height();
  const Rect left{0, 0, hw, ph}, right{hw, 0, 2 * hw, ph};
  const int32_t a = std::clamp(alpha_, 0, 511);
  // The split point is clamped so it stays inside the bar.
  const int32_t pos = std::clamp(thumbPos_, 0, BarLength());
  if (!Vertical()) {
    // The Min end (left) up to the thumb's centre shows the right half.
    TileFramePart(f, target, {bar.left, bar.top, bar.left + pos, bar.bottom}, a, false, false, 0, 0,
                  right);
    TileFramePart(f, target, {bar.left + pos, bar.top, bar.right, bar.bottom}, a, false, false, 0,
                  pos, left);
    return;
  }
  // Vertical: Min at the bottom; both segments anchored there.
  const int32_t mod = ph > 0 ? pos % ph : 0, barMod = ph > 0 ? barHeight_ % ph : 0;
  TileFramePart(f, target, RectAt(bar.left, int64_t{bar.bottom} - pos, bar.Width(), pos), a, false,
                false, ph - mod, 0, right);
  TileFramePart(f, target,
                RectAt(bar.left, bar.top, bar.Width(), int64_t{bar.bottom} - bar.top - pos), a,
                false, false, ph - barMod, 0, left);
}

// ---- Properties ----

PropValue TKovaSlider::GetProp(int code) {
  switch (code) {
    case PR_SOURCE:
      return PropValue::Str(bar_.Name());
    case PR_THUMBSOURCE:
      return PropValue::Str(thumb_.Name());
    case PR_BUTTONSOURCE:
      return PropValue::Str(button_.Name());
    case PR_MIN:
      return PropValue::Int(min_);
    case PR_MAX:
      return PropValue::Int(max_);
    case PR_VALUE:
      // Value reads back clamped, while records save the stored value.
      return PropValue::Int(ClampedValue());
    case PR_ALPHA:
      return PropValue::Int(alpha_);
    case PR_PAUSED:
      return PropValue::Bool(paused_);
    case PR_ORIENTATION:
      return PropValue::Int(orientation_);
    case PR_ONNOTIFY:
      return PropValue::Str(onNotify_);
    case PR_ONHOLD:
      return PropValue::Str(onHold_);
    case PR_ONRELEASE:
      return PropValue::Str(onRelease_);
    case PR_ONIDLE:
      return PropValue::Str(onIdle_);
    case PR_SMALLCHANGE:
      return PropValue::Int(smallChange_);
    case PR_CAPTUREMASK:
      return PropValue::Bool(captureMask_);
    case PR_BARSIZE:
      return PropValue::Int(barSize_);
    default:
      return TKovaControl::GetProp(code);
  }
}

void TKovaSlider::SetProp(int code, const PropValue& v) {
  switch (code) {
    case PR_SOURCE:
      SetPicture(bar_, v.s);
      break;
    case PR_THUMBSOURCE:
      SetPicture(thumb_, v.s);
      break;
    case PR_BUTTONSOURCE:
      SetPicture(button_, v.s);
      break;
    case PR_MIN:
    case PR_MAX:
    case PR_VALUE: {
      // Min, Max and Value share one path: the value is stored unclamped, then the thumb moves. No
      // OnNotify is posted for values set this way.
      int32_t& field = code == PR_MIN ? min_ : code == PR_MAX ? max_ : value_;
      if (field == v.i) break;
      field = v.i;
      UpdateThumbPos();
      break;
    }
    case PR_ALPHA:
      if (v.i == alpha_) break;
      alpha_ = v.i;
      Invalidate();
      break;
    case PR_PAUSED:
      // Pausing repaints nothing at once; UpdateHover applies it on the next mouse move.
      paused_ = v.b;
      break;
    case PR_ORIENTATION:
    case PR_BARSIZE: {
      // Orientation and BarSize both decide which axis BarSize applies to, so both recompute the
      // bar size, then the layout.
      if (code == PR_ORIENTATION ? v.i == orientation_ : v.i == barSize_) break;
      if (code == PR_ORIENTATION)
        orientation_ = static_cast<uint8_t>(v.i);
      else
        barSize_ = v.i;
      UpdateBarSize();
      UpdateLayout();
      break;
    }
    case PR_ONNOTIFY:
      onNotify_ = v.s;
      break;
    case PR_ONHOLD:
      onHold_ = v.s;
      break;
    case PR_ONRELEASE:
      onRelease_ = v.s;
      break;
    case PR_ONIDLE:
      onIdle_ = v.s;
      break;
    case PR_SMALLCHANGE:
      smallChange_ = v.i;
      break;
    case PR_CAPTUREMASK:
      captureMask_ = v.b;
      break;
    default:
      TKovaControl::SetProp(code, v);
  }
}

// ---- Records ----

void TKovaSlider::SaveToStream(ByteWriter& w) const {
  // The field order must match LoadFromStream, with the base record first.
  TKovaControl::SaveToStream(w);
  WriteSceneString(w, bar_.Name());
  WriteSceneString(w, thumb_.Name());
  WriteSceneString(w, button_.Name());
  for (int32_t v : {min_, max_, value_, smallChange_, alpha_})
    w.I32(v);
  w.U8(paused_);
  w.U8(orientation_);
  for (const std::string* s : {&onNotify_, &onHold_, &onRelease_, &onIdle_})
    WriteSceneString(w, *s);
  // CaptureMask and BarSize come last, matching the record versions that read them.
  w.U8(captureMask_);
  w.I32(barSize_);
}

void TKovaSlider::LoadFromStream(ByteReader& r, int version, int depth) {
  TKovaControl::LoadFromStream(r, version, depth);
  const std::string bar = ReadSceneString(r), thumb = ReadSceneString(r),
                    button = ReadSceneString(r);
  min_ = r.I32();
  max_ = r.I32();
  value_ = r.I32();
  smallChange_ = r.I32();
  alpha_ = r.I32();
  paused_ = r.U8() != 0;
  orientation_ = r.U8();
  onNotify_ = ReadSceneString(r);
  onHold_ = ReadSceneString(r);
  onRelease_ = ReadSceneString(r);
  onIdle_ = ReadSceneString(r);
  // Older records lack these fields, and the current values are kept.
  if (version >= kCaptureMaskVersion) captureMask_ = r.U8() != 0;
  const int32_t barSize = version >= kBarSizeVersion ? r.I32() : barSize_;
  // Pictures go through their setters only once every field is read, so a cut record changes
  // no picture of a running scene.
  // A picture that can no longer be read costs the control that picture, not the save.
  for (auto [which, name] : {std::pair{&bar_, &bar}, {&thumb_, &thumb}, {&button_, &button}}) {
    try {
      // The error is dropped here; SetPicture has already left the part empty and laid out.
      SetPicture(*which, *name);
    } catch (const Error&) {
    }
  }
  // Going through SetProp, an unchanged BarSize skips the recompute, hence the explicit
  // UpdateLayout after it.
  SetProp(PR_BARSIZE, PropValue::Int(barSize));
  UpdateLayout();
}

// ---------------------------------------------------------------------------------------------
// TKovaScrollbar

int32_t TKovaScrollbar::ThumbPosFor() const {
  // The thumb moves over bar length minus thumb length; for example, bar 200, thumb 40, Range 100
  // and value 50 give 80.
  const int64_t r = Range(), room = int64_t{BarLength()} - ThumbLength();
  // Hardened: a thumb as long as its bar (no room to move) stays at 0 instead of dividing by
  // zero.
  if (r <= 0 || room <= 0) return 0;
  return Sat32(RoundEven(double(int64_t{ClampedValue()} - min_) / double(r) * double(room)));
}

Rect TKovaScrollbar::BarRect() const {
  const int64_t sl = ScreenLeft(), st = ScreenTop();
  // Unlike the slider's, the scrollbar's bar starts right after the first button with no
  // half-thumb inset, and the thumb runs inside it.
  const int64_t x = Vertical() ? sl + (width_ - barWidth_) / 2 : sl + buttonWidth_;
  const int64_t y = Vertical() ? st + buttonHeight_ : st + (height_ - barHeight_) / 2;
  return RectAt(x, y, barWidth_, barHeight_);
}

Rect TKovaScrollbar::ThumbRect() const {
  const int64_t sl = ScreenLeft(), st = ScreenTop();
  const int64_t x = Vertical() ? sl + (width_ - thumbWidth_) / 2 : sl + buttonWidth_ + thumbPos_;
  // A vertical scrollbar grows downward: thumbPos_ counts from the bar's top.
  const int64_t y = Vertical() ? st + buttonHeight_ + thumbPos_ : st + (height_ - thumbHeight_) / 2;
  return RectAt(x, y, thumbWidth_, thumbHeight_);
}

int TKovaScrollbar::IncreaseKey() const {
  // Down increases, matching the top-to-bottom layout.
  return Vertical() ? kKeyDown : kKeyRight;
}
int TKovaScrollbar::DecreaseKey() const {
  return Vertical() ? kKeyUp : kKeyLeft;
}

// The offset maps over the room rather than the bar length, both orientations measure from the
// bar's start, and the press flag is ignored.
int64_t TKovaScrollbar::ValueAt(int32_t p, bool) const {
  const int64_t room = int64_t{BarLength()} - ThumbLength();
  if (room <= 0) return ClampedValue();
  const int64_t offset = int64_t{p} - AxisStart(BarRect()) - dragOffset_;
  const int64_t v = min_ + RoundEven(double(Range()) / double(room) * double(offset));
  return std::clamp<int64_t>(v, min_, std::max(min_, max_));
}

void TKovaScrollbar::PressBar(int32_t p) {
  SetTrackPressed(true);
  repeatLeft_ = kRepeatFirst;
  // The scrollbar pages toward Min when the thumb's start is at or past the pointer, otherwise
  // toward Max. One page is taken at once, then CaptureTick repeats it. No OnHold is posted, and
  // the release posts no OnRelease.
  dragState_ = AxisStart(ThumbRect()) >= p ? kPagingToMin : kPagingToMax;
  StepBy(dragState_ == kPagingToMin ? -int64_t{largeChange_} : largeChange_);
  Capture();
}

void TKovaScrollbar::DrawBar(TCustomDIBX& target, const Rect& bar) {
  const TVellItemFrame& f = *bar_.Frame();
  const int32_t hw = bar_.Width() / 2, ph = bar_.Height();
  const Rect left{0, 0, hw, ph}, right{hw, 0, 2 * hw, ph};
  const int32_t opacity = std::clamp(alpha_, 0, 511);
  // The pressed look shows only while paging is active and trackPressed_ is set; otherwise the
  // left half tiles the whole bar.
  const bool paging = (dragState_ == kPagingToMin || dragState_ == kPagingToMax) && trackPressed_;
  if (!paging) {
    TileFramePart(f, target, bar, opacity, false, false, 0, 0, left);
    return;
  }
  // The pressed side runs from the bar's start to the thumb's centre when paging toward Min,
  // and from there to the end when paging toward Max.
  const int32_t a = std::clamp(ThumbLength() / 2 + thumbPos_, 0, BarLength());
  const Rect& first = dragState_ == kPagingToMin ? right : left;
  const Rect& rest = dragState_ == kPagingToMin ? left : right;
  if (Vertical()) {
    TileFramePart(f, target, {bar.left, bar.top, bar.right, bar.top + a}, opacity, false, false, 0,
                  0, first);
    TileFramePart(f, target, {bar.left, bar.top + a, bar.right, bar.bottom}, opacity, false, false,
                  a, 0, rest);
  } else {
    TileFramePart(f, target, {bar.left, bar.top, bar.left + a, bar.bottom}, opacity, false, false,
                  0, 0, first);
    TileFramePart(f, target, {bar.left + a, bar.top, bar.right, bar.bottom}, opacity, false, false,
                  0, a, rest);
  }
}

PropValue TKovaScrollbar::GetProp(int code) {
  if (code == PR_LARGECHANGE) return PropValue::Int(largeChange_);
  return TKovaSlider::GetProp(code);
}

void TKovaScrollbar::SetProp(int code, const PropValue& v) {
  if (code == PR_LARGECHANGE) {
    largeChange_ = v.i;
    return;
  }
  TKovaSlider::SetProp(code, v);
}

void TKovaScrollbar::SaveToStream(ByteWriter& w) const {
  TKovaSlider::SaveToStream(w);
  // LargeChange follows the slider record with no version check.
  w.I32(largeChange_);
}

void TKovaScrollbar::LoadFromStream(ByteReader& r, int version, int depth) {
  TKovaSlider::LoadFromStream(r, version, depth);
  largeChange_ = r.I32();
}

}  // namespace kova
