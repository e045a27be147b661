#include "scene/timer.h"

#include "scene/scene.h"
#include "scene/services.h"

namespace kova {
namespace {

// The data version from which records hold AutoScrap and Fired.
constexpr int kTimerScrapVersion = 104;

}  // namespace

TKovaTimer::TKovaTimer(TKovaBaseList* owner) : TKovaComponent(owner), lastTime_(GameClock()) {}

int32_t TKovaTimer::GameClock() const {
  SceneServices* s = owner_ ? owner_->Services() : nullptr;
  return s && s->gameClock ? s->gameClock() : 0;
}

bool TKovaTimer::NotifyPending() const {
  return owner_ && owner_->Events().Has(Id(), static_cast<uint8_t>(PR_ONNOTIFY));
}

void TKovaTimer::Restart() {
  if (owner_) owner_->Events().RemovePendingOf(Id());
  lastTime_ = GameClock();
}

bool TKovaTimer::Update() {
  if (fired_ && autoScrap_) return !NotifyPending();
  if (delay_ < 0 || paused_) return false;
  // Hardened: the wait is measured in 64 bits, so a LastTime from far back never turns the
  // difference negative and stops the timer.
  if (delay_ > 0 && int64_t{GameClock()} - lastTime_ < delay_) return false;
  // Fixed steps: a late frame is caught up one Delay per frame, never by a burst of events.
  lastTime_ =
      static_cast<int32_t>(static_cast<uint32_t>(lastTime_) + static_cast<uint32_t>(delay_));
  if (!NotifyPending() && owner_) {
    owner_->Events().Post(Id(), onNotify_, {}, static_cast<uint8_t>(PR_ONNOTIFY));
    fired_ = true;
  }
  return false;
}

PropValue TKovaTimer::GetProp(int code) {
  switch (code) {
    case PR_DELAY:
      return PropValue::Int(delay_);
    case PR_PAUSED:
      return PropValue::Bool(paused_);
    case PR_ONNOTIFY:
      return PropValue::Str(onNotify_);
    case PR_AUTOSCRAP:
      return PropValue::Bool(autoScrap_);
    default:
      return TKovaComponent::GetProp(code);
  }
}

void TKovaTimer::SetProp(int code, const PropValue& v) {
  switch (code) {
    case PR_DELAY:
      delay_ = v.i;
      Restart();
      break;
    case PR_PAUSED:
      if (v.b == paused_) break;
      paused_ = v.b;
      Restart();
      break;
    case PR_ONNOTIFY:
      onNotify_ = v.s;
      Restart();
      break;
    case PR_AUTOSCRAP:
      autoScrap_ = v.b;
      break;
    default:
      TKovaComponent::SetProp(code, v);
  }
}

void TKovaTimer::SaveToStream(ByteWriter& w) const {
  TKovaComponent::SaveToStream(w);
  WriteSceneString(w, onNotify_);
  w.I32(delay_);
  w.U8(paused_);
  w.U8(autoScrap_);
  w.U8(fired_);
}

void TKovaTimer::LoadFromStream(ByteReader& r, int version, int depth) {
  TKovaComponent::LoadFromStream(r, version, depth);
  onNotify_ = ReadSceneString(r);
  delay_ = r.I32();
  paused_ = r.U8() != 0;
  if (version >= kTimerScrapVersion) {
    autoScrap_ = r.U8() != 0;
    fired_ = r.U8() != 0;
  }
  // The interval counts from the load: the saved game's clock means nothing now.
  lastTime_ = GameClock();
}

}  // namespace kova
