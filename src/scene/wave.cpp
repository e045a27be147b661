#include "scene/wave.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "common/saturate.h"
#include "scene/scene.h"

namespace kova {
namespace {

// Rows per period and milliseconds per period are at least 1.
int32_t AtLeastOne(int32_t v) {
  return v <= 0 ? 1 : v;
}

}  // namespace

TKovaWave::TKovaWave(TKovaBaseList* owner) : TKovaControl(owner) {}

bool TKovaWave::Update() {
  const bool remove = TKovaControl::Update();
  if (!AniPaused() && owner_ && Advance(owner_->FrameDelta())) Invalidate();
  return remove;
}

bool TKovaWave::Advance(int32_t deltaMs) {
  const int64_t t = int64_t{deltaMs} * 256 + remainder_;
  int64_t k = t / delay_;
  int64_t rest = t % delay_;
  if (rest < 0) {  // a negative delta never leaves a negative remainder
    rest += delay_;
    --k;
  }
  remainder_ = static_cast<int32_t>(rest);
  if (k > 0) {
    // Hardened: the wrap by 255 is computed, not looped, so a Delay of 1 cannot spin through
    // millions of passes. The wrap by 255 titles see (one unit of drift a period) is kept.
    int64_t p = (phase_ - k) % 255;
    if (p < 0) p += 255;
    phase_ = static_cast<int32_t>(p);
  }
  return ComputeOffsets();
}

bool TKovaWave::ComputeOffsets() {
  // Hardened: offsets are kept for the rows that lie on the screen only, so a wave millions of
  // rows tall costs no more than the screen.
  const int64_t top = ScreenTop();
  const int64_t screenRows = owner_ ? owner_->SceneHeight() : 0;
  const int64_t first = std::clamp<int64_t>(-top, 0, std::max(0, height_));
  const int64_t last = std::clamp<int64_t>(screenRows - top, first, std::max(0, height_));
  const auto rows = static_cast<size_t>(last - first);
  bool changed = offsets_.size() != rows || firstRow_ != first;
  firstRow_ = static_cast<int32_t>(first);
  offsets_.resize(rows, 0);
  constexpr long double kTwoPi = 2 * std::numbers::pi_v<long double>;
  const long double start = kTwoPi * phase_ / 256;
  const long double step = kTwoPi / waveLen_;
  for (size_t i = 0; i < rows; ++i) {
    const long double row = static_cast<long double>(first) + static_cast<long double>(i);
    const long double v = std::sin(start + row * step) * amp_;
    // Hardened: huge amplitudes saturate instead of overflowing the offset.
    const int32_t o = Sat32(RoundHalfEven(std::clamp<long double>(v, INT32_MIN, INT32_MAX)));
    if (offsets_[i] != o) {
      offsets_[i] = o;
      changed = true;
    }
  }
  return changed;
}

void TKovaWave::Draw(TCustomDIBX& target) {
  if (amp_ == 0) return DrawChildren(target);
  proxy_.SetTarget(&target);
  proxy_.SetOrigin(0, 0);
  proxy_.SetSize(target.Width(), target.Height(), target.BitCount());
  std::vector<int32_t>& rows = proxy_.Offsets();
  std::fill(rows.begin(), rows.end(), 0);
  const int64_t top = int64_t{ScreenTop()} + firstRow_;
  for (size_t i = 0; i < offsets_.size(); ++i) {
    const int64_t y = top + static_cast<int64_t>(i);
    if (y >= 0 && y < static_cast<int64_t>(rows.size())) rows[static_cast<size_t>(y)] = offsets_[i];
  }
  if (target.UpdateActive())
    proxy_.SetUpdateRect(target.ClipArea());
  else
    proxy_.ClearUpdate();
  DrawChildren(proxy_);
  proxy_.SetTarget(nullptr);
}

void TKovaWave::NotifyInvalidated(Rect& r) {
  if (parent_) parent_->ChildInvalidated(r);
}

void TKovaWave::ChildInvalidated(Rect& r) {
  TKovaControl::ChildInvalidated(r);
  // Hardened: widened by |Amp| (a negative Amp would narrow it and leave stale pixels), in 64
  // bits and clipped to the screen.
  const int64_t a = std::llabs(int64_t{amp_});
  int64_t left = r.left - a, right = r.right + a;
  if (TKovaBase* s = Screen()) {
    left = std::max<int64_t>(left, 0);
    right = std::min<int64_t>(right, s->Width());
  }
  r.left = Sat32(left);
  r.right = Sat32(std::max(left, right));
}

PropValue TKovaWave::GetProp(int code) {
  switch (code) {
    case PR_AMP:
      return PropValue::Int(amp_);
    case PR_WAVELEN:
      return PropValue::Int(waveLen_);
    case PR_DELAY:
      return PropValue::Int(delay_);
    case PR_PAUSED:
      return PropValue::Bool(paused_);
    case PR_ONIDLE:
      return PropValue::Str(onIdle_);
    default:
      return TKovaControl::GetProp(code);
  }
}

void TKovaWave::SetProp(int code, const PropValue& v) {
  switch (code) {
    case PR_AMP:
      amp_ = v.i;
      break;
    case PR_WAVELEN:
      waveLen_ = AtLeastOne(v.i);
      break;
    case PR_DELAY:
      delay_ = AtLeastOne(v.i);
      break;
    case PR_PAUSED:
      paused_ = v.b;
      break;
    case PR_ONIDLE:
      onIdle_ = v.s;
      break;
    default:
      TKovaControl::SetProp(code, v);
  }
}

void TKovaWave::SaveToStream(ByteWriter& w) const {
  TKovaControl::SaveToStream(w);
  w.I32(amp_);
  w.I32(waveLen_);
  w.I32(delay_);
  WriteSceneString(w, onIdle_);
  w.U8(paused_);
}

void TKovaWave::LoadFromStream(ByteReader& r, int version, int depth) {
  TKovaControl::LoadFromStream(r, version, depth);
  amp_ = r.I32();
  // Hardened: a stored length or delay of 0 or less becomes 1 as through the setters, because
  // both divide.
  waveLen_ = AtLeastOne(r.I32());
  delay_ = AtLeastOne(r.I32());
  if (version > 103) {
    onIdle_ = ReadSceneString(r);
    paused_ = r.U8() != 0;
  }
  ComputeOffsets();
}

}  // namespace kova
