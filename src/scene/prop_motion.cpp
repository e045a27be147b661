#include "scene/prop_motion.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "common/saturate.h"
#include "expr/convert.h"
#include "scene/scene.h"

namespace kova {
namespace {

// The data version from which records hold Paused.
constexpr int kMotionPausedVersion = 126;

}  // namespace

long double PropAsFloat(const PropValue& v) {
  switch (v.kind) {
    case kPropInt:
      return v.i;
    case kPropFloat:
      return v.f;
    case kPropBool:
      return v.b ? 1 : 0;
    case kPropStr:
      break;
  }
  return TextToFloat(v.s);
}

TKovaPropMotion::Point TKovaPropMotion::ValueAt(uint8_t mode, long double s, long double e,
                                                int64_t t, int32_t duration) {
  if (t == 0) return {s, false};
  const int64_t d = duration;
  if (t >= d - 1) return {e, true};
  constexpr long double kPi = std::numbers::pi_v<long double>;
  const long double td = static_cast<long double>(t), dd = static_cast<long double>(d);
  switch (mode) {
    case kSlowStart:
      return {e - std::sin((dd - td - 1) * kPi / (2 * dd)) * (e - s), false};
    case kSlowEnd:
      return {s + std::sin(td * kPi / (2 * dd)) * (e - s), false};
    default:
      return {s + (e - s) * td / dd, false};
  }
}

const TKovaObject* TKovaPropMotion::LiveTarget() const {
  return owner_ && target_ != 0 ? owner_->Get(target_) : nullptr;
}

bool TKovaPropMotion::ResolveTarget() {
  TKovaObject* target = owner_ ? owner_->FindObjectByName(targetName_) : nullptr;
  if (!target || !IsPropCode(property_)) return false;
  target_ = target->Id();
  startValue_ = PropAsFloat(target->GetProp(property_));
  return true;
}

bool TKovaPropMotion::Update() {
  if (paused_) return false;
  if (target_ == 0) {
    if (!ResolveTarget()) return true;
  } else if (!LiveTarget()) {
    return true;
  }
  const Point p = ValueAt(mode_, startValue_, endValue_, elapsed_, duration_);
  // The value goes through the property write a script's SetProp uses: integer properties
  // truncate (saturating, NaN as 0), booleans and text convert as script values do.
  value_.SetFloat(p.value);
  SetPropByCode(*owner_->Get(target_), property_, value_);
  // Hardened: Elapsed counts in 64 bits, so a motion left running for weeks never wraps back to
  // its start.
  elapsed_ += owner_->FrameDelta();
  return p.last;
}

PropValue TKovaPropMotion::GetProp(int code) {
  if (code == PR_PAUSED) return PropValue::Bool(paused_);
  return TKovaComponent::GetProp(code);
}

void TKovaPropMotion::SetProp(int code, const PropValue& v) {
  if (code == PR_PAUSED) {
    paused_ = v.b;
    return;
  }
  TKovaComponent::SetProp(code, v);
}

void TKovaPropMotion::SaveToStream(ByteWriter& w) const {
  TKovaComponent::SaveToStream(w);
  // Hardened: a motion saved before its first update has no target yet; it keeps the name it
  // was given, so the load finds the target instead of ending the motion.
  const TKovaObject* target = LiveTarget();
  WriteSceneString(w, target ? target->GetName() : target_ == 0 ? targetName_ : std::string());
  w.I32(property_);
  w.F80(endValue_);
  w.I32(duration_);
  w.I32(mode_);
  w.F80(startValue_);
  w.I32(Sat32(elapsed_));
  w.U8(paused_);
}

void TKovaPropMotion::LoadFromStream(ByteReader& r, int version, int depth) {
  TKovaComponent::LoadFromStream(r, version, depth);
  targetName_ = ReadSceneString(r);
  const int32_t property = r.I32();
  // Hardened: a code outside a byte is no property rather than its low byte, which would
  // animate some other property.
  property_ = property >= 0 && property <= 255 ? static_cast<uint8_t>(property) : kNoProperty;
  endValue_ = r.F80();
  duration_ = r.I32();
  mode_ = static_cast<uint8_t>(r.I32());
  startValue_ = r.F80();
  elapsed_ = r.I32();
  paused_ = version >= kMotionPausedVersion && r.U8() != 0;
  // The target is found again, and its current value read again, at the first update.
  target_ = 0;
}

}  // namespace kova
