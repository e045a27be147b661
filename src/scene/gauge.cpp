/*
 * Draws a bar whose length follows a value between Min and Max, tiled from a cached picture: the
 * left half of the picture tiles the fill and the right half tiles the drop, the stretch just lost
 * when the value fell. SetValue picks an animation state, and Update advances it by the owner's
 * frame delta. A fall shows the new value at once, holds the dropped stretch for Duration, then
 * shrinks it; a rise grows the shown value toward the value. Delay is the time the animation would
 * take to cross the whole range. The animation is not saved: loading shows the value at once.
 */
#include "scene/gauge.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "common/saturate.h"
#include "gfx/dibx.h"
#include "gfx/vell_collection.h"
#include "scene/scene.h"
#include "scene/services.h"

namespace kova {
namespace {

// Data versions from which gauge records hold OnIdle and BarSize.
constexpr int kOnIdleVersion = 125, kBarSizeVersion = 128;

// The cast truncates toward zero, so 3.9 gives 3 and -0.5 gives 0.
int32_t Truncate(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// L x part / range, rounded halves to even, within [0, L].
int32_t Portion(int32_t length, int64_t part, int64_t range) {
  if (range <= 0 || length <= 0) return 0;
  // Example: length 100, part 3, range 8 gives 37.5, which rounds to 38. The clamp turns a
  // negative part into 0 and a part beyond the range into the whole length.
  const double v = std::nearbyint(double(length) * double(part) / double(range));
  return static_cast<int32_t>(std::clamp(v, 0.0, double(length)));
}

}  // namespace

// Keeps the value within [Min, Max] for the fill and for Value reads, while value_ keeps what was
// set.
int32_t TKovaGauge::ClampedValue() const {
  if (value_ < min_) return min_;
  return std::min(value_, max_);
}

// Hardened: the fill measures ShownValue from Min (not from 0, which overfills a range that
// starts above 0) and stays within the bar; the drop stays within what the fill leaves.
int32_t TKovaGauge::FillLength() const {
  return Portion(BarLength(), int64_t{shownValue_} - min_, Range());
}

// Example: bar 100, range 10, shown value 7 above Min gives fill 70; a drop of 5 gives 50, cut to
// the 30 left.
int32_t TKovaGauge::DropLength() const {
  return std::min(Portion(BarLength(), drop_, Range()), BarLength() - FillLength());
}

// The picture holds the fill and drop halves side by side, so the bar is half as wide as the
// picture. A positive BarSize replaces the long side: the height when vertical, else the width.
void TKovaGauge::UpdateBarSize() {
  barWidth_ = picture_.Width() / 2;
  barHeight_ = picture_.Height();
  if (barSize_ > 0) (Vertical() ? barHeight_ : barWidth_) = barSize_;
  SetWidth(barWidth_);
  SetHeight(barHeight_);
}

void TKovaGauge::SetSource(const std::string& name) {
  if (name == picture_.Name()) return;
  // Without an owner there is no cache, so only the name is kept.
  SceneServices* s = owner_ ? owner_->Services() : nullptr;
  // A damaged file leaves the gauge without a picture, sized to match, before the error goes on.
  std::exception_ptr failure;
  try {
    picture_.SetName(s ? s->pictures : nullptr, name);
  } catch (const Error&) {
    failure = std::current_exception();
  }
  // Runs before the rethrow, so a failed load still resizes to the missing picture (0 x 0).
  UpdateBarSize();
  if (failure) std::rethrow_exception(failure);
}

void TKovaGauge::SetValue(int32_t v) {
  if (v == value_) return;
  const int32_t before = ClampedValue();
  value_ = v;
  const int32_t now = ClampedValue();
  // Example: Min 0, Max 100, value 80 set to 50: the fill shows 50 at once and a drop of 30 is
  // held for Duration. A rise starts from the value still shown, so a rise during a drop continues
  // from there.
  if (now < before) {
    shownValue_ = now;
    drop_ = before - now;
    animPos_ = drop_;
    holdLeft_ = duration_;
    animState_ = kDropShrinking;
  } else {
    drop_ = 0;
    animPos_ = shownValue_;
    animState_ = kRising;
  }
  Invalidate();
}

void TKovaGauge::Finish() {
  shownValue_ = ClampedValue();
  drop_ = 0;
  animState_ = kIdle;
  Invalidate();
}

// Decision: the drop starts shrinking in the update after the one in which the hold ran out
// (the update that uses up the hold does nothing else).
bool TKovaGauge::Update() {
  if (TKovaControl::Update()) return true;
  const int32_t delta = owner_ ? owner_->FrameDelta() : 0;
  const int64_t r = Range();
  if (animState_ == kDropShrinking) {
    // The hold counts down by frame time, saturating, and that update does nothing else.
    if (holdLeft_ > 0) {
      holdLeft_ = Sat32(int64_t{holdLeft_} - delta);
      return false;
    }
    if (delay_ <= 0 || r <= 0) {
      Finish();
      return false;
    }
    // The drop shrinks by range / Delay per millisecond: range 100, Delay 500 and a 40 ms frame
    // take off 8. animPos_ keeps the fraction that drop_ loses.
    animPos_ -= double(r) / delay_ * delta;
    drop_ = Truncate(animPos_);
    if (drop_ < 1)
      Finish();
    else
      Invalidate();
  } else if (animState_ == kRising) {
    if (delay_ <= 0 || r <= 0) {
      Finish();
      return false;
    }
    animPos_ += double(r) / delay_ * delta;
    shownValue_ = Truncate(animPos_);
    // Finish snaps the shown value to the exact target, since the truncated step may overshoot.
    if (shownValue_ >= ClampedValue())
      Finish();
    else
      Invalidate();
  }
  return false;
}

void TKovaGauge::Draw(TCustomDIBX& target) {
  // Nothing is drawn, children included, for a zero size or a bar wholly off the target.
  if (width_ == 0 || height_ == 0 || ScreenRect().Intersect(target.Bounds()).Empty()) return;
  if (const TVellItemFrame* f = picture_.Frame()) {
    const int32_t hw = picture_.Width() / 2, ph = picture_.Height();
    const Rect fillSrc{0, 0, hw, ph}, dropSrc{hw, 0, 2 * hw, ph};
    const int32_t a = std::clamp(alpha_, 0, 511);
    const int32_t fill = FillLength(), dropLen = DropLength();
    const int64_t sl = ScreenLeft(), st = ScreenTop();
    const auto mod = [ph](int64_t v) { return ph > 0 ? static_cast<int32_t>(v % ph) : 0; };
    // Rectangles in 64 bits: the bar may be far longer than any screen.
    if (Vertical()) {
      // Phases make the tiles line up with the end the bar grows from, so they stay still as the
      // fill changes. Example: tile height 10, fill 25 gives phase 5, so 5 rows come first and
      // then two full tiles. A fill that is a whole number of tiles gives phase 10, which the
      // tiling takes as 0.
      const int32_t phaseFill = ph - mod(fill), phaseDrop = ph - mod(int64_t{fill} + dropLen);
      const Rect fillAt =
          reverse_ ? RectAt(sl, st, hw, fill) : RectAt(sl, st + barHeight_ - fill, hw, fill);
      const Rect dropAt = reverse_ ? RectAt(sl, st + fill, hw, dropLen)
                                   : RectAt(sl, st + barHeight_ - fill - dropLen, hw, dropLen);
      if (fill > 0) TileFramePart(*f, target, fillAt, a, reverse_, false, phaseFill, 0, fillSrc);
      if (dropLen > 0) TileFramePart(*f, target, dropAt, a, reverse_, false, phaseDrop, 0, dropSrc);
    } else {
      const Rect fillAt =
          reverse_ ? RectAt(sl + barWidth_ - fill, st, fill, ph) : RectAt(sl, st, fill, ph);
      const Rect dropAt = reverse_ ? RectAt(sl + barWidth_ - fill - dropLen, st, dropLen, ph)
                                   : RectAt(sl + fill, st, dropLen, ph);
      if (fill > 0) TileFramePart(*f, target, fillAt, a, false, reverse_, 0, 0, fillSrc);
      // The drop's column phase is the fill length, so its tiles continue the pattern from the
      // start of the bar.
      if (dropLen > 0) TileFramePart(*f, target, dropAt, a, false, reverse_, 0, fill, dropSrc);
    }
  }
  DrawChildren(target);
}

PropValue TKovaGauge::GetProp(int code) {
  switch (code) {
    case PR_SOURCE:
      return PropValue::Str(picture_.Name());
    case PR_MIN:
      return PropValue::Int(min_);
    case PR_MAX:
      return PropValue::Int(max_);
    case PR_VALUE:
      return PropValue::Int(ClampedValue());
    case PR_ALPHA:
      return PropValue::Int(alpha_);
    case PR_PAUSED:
      return PropValue::Bool(paused_);
    case PR_ORIENTATION:
      return PropValue::Int(orientation_);
    case PR_DELAY:
      return PropValue::Int(delay_);
    case PR_DURATION:
      return PropValue::Int(duration_);
    case PR_REVERSE:
      return PropValue::Bool(reverse_);
    case PR_ONIDLE:
      return PropValue::Str(onIdle_);
    case PR_BARSIZE:
      return PropValue::Int(barSize_);
    case PR_PLAYING:
      return PropValue::Bool(animState_ != kIdle);
    default:
      return TKovaControl::GetProp(code);
  }
}

void TKovaGauge::SetProp(int code, const PropValue& v) {
  switch (code) {
    case PR_SOURCE:
      SetSource(v.s);
      break;
    case PR_MIN:
    case PR_MAX: {
      // A new Min or Max cancels the drop and shows the clamped value at once.
      int32_t& field = code == PR_MIN ? min_ : max_;
      if (field == v.i) break;
      field = v.i;
      drop_ = 0;
      shownValue_ = ClampedValue();
      Invalidate();
      break;
    }
    case PR_VALUE:
      SetValue(v.i);
      break;
    case PR_ALPHA:
      if (v.i == alpha_) break;
      alpha_ = v.i;
      Invalidate();
      break;
    case PR_REVERSE:
      if (v.b == reverse_) break;
      reverse_ = v.b;
      Invalidate();
      break;
    case PR_PAUSED:
      paused_ = v.b;
      break;
    case PR_DELAY:
      delay_ = v.i;
      break;
    case PR_DURATION:
      duration_ = v.i;
      break;
    case PR_ORIENTATION:
      if (v.i == orientation_) break;
      orientation_ = static_cast<uint8_t>(v.i);
      // Orientation decides which side BarSize replaces.
      UpdateBarSize();
      break;
    case PR_BARSIZE:
      if (v.i == barSize_) break;
      barSize_ = v.i;
      UpdateBarSize();
      break;
    case PR_ONIDLE:
      onIdle_ = v.s;
      break;
    default:
      TKovaControl::SetProp(code, v);
  }
}

void TKovaGauge::SaveToStream(ByteWriter& w) const {
  TKovaControl::SaveToStream(w);
  WriteSceneString(w, picture_.Name());
  // The field order must match LoadFromStream, which reads OnIdle only from data version 125 and
  // BarSize only from 128.
  for (int32_t v : {min_, max_, value_, alpha_})
    w.I32(v);
  w.U8(paused_);
  w.U8(orientation_);
  w.I32(delay_);
  w.I32(duration_);
  w.U8(reverse_);
  WriteSceneString(w, onIdle_);
  w.I32(barSize_);
}

void TKovaGauge::LoadFromStream(ByteReader& r, int version, int depth) {
  TKovaControl::LoadFromStream(r, version, depth);
  const std::string source = ReadSceneString(r);
  min_ = r.I32();
  max_ = r.I32();
  value_ = r.I32();
  alpha_ = r.I32();
  paused_ = r.U8() != 0;
  orientation_ = r.U8();
  delay_ = r.I32();
  duration_ = r.I32();
  reverse_ = r.U8() != 0;
  if (version >= kOnIdleVersion) onIdle_ = ReadSceneString(r);
  // Older records keep the gauge's current BarSize.
  const int32_t barSize = version >= kBarSizeVersion ? r.I32() : barSize_;
  try {
    SetSource(source);
  } catch (const Error&) {
    // A picture that can no longer be read costs the gauge its picture, not the save.
  }
  // Applied after the source, so the bar is sized from the loaded picture.
  SetProp(PR_BARSIZE, PropValue::Int(barSize));
  // The animation is not saved: the gauge shows its value at once.
  shownValue_ = ClampedValue();
  drop_ = 0;
  animState_ = kIdle;
}

}  // namespace kova
