// The timer component: posts its handler every Delay ms of the game clock, never more than one
// record at a time, in fixed steps that do not drift.
#pragma once

#include <cstdint>
#include <string>

#include "scene/object.h"

namespace kova {

class TKovaTimer : public TKovaComponent {
 public:
  explicit TKovaTimer(TKovaBaseList* owner);
  int GetCompoType() const override { return LT_TIMER; }
  PropValue GetProp(int code) override;
  void SetProp(int code, const PropValue& v) override;
  bool IsPaused() const override { return paused_; }
  bool Update() override;

  int32_t LastTime() const { return lastTime_; }
  bool Fired() const { return fired_; }

  void SaveToStream(ByteWriter& w) const override;
  void LoadFromStream(ByteReader& r, int version, int depth) override;

 private:
  int32_t GameClock() const;
  bool NotifyPending() const;
  // A change of what or when the timer posts starts it afresh: its waiting record goes and the
  // interval counts from now.
  void Restart();

  std::string onNotify_;
  int32_t delay_ = 0;
  bool paused_ = false, autoScrap_ = false, fired_ = false;
  int32_t lastTime_ = 0;
};

}  // namespace kova
