// The wave: a container that shifts every row of what its children draw sideways along a
// travelling sine, like a reflection in water.
#pragma once

#include <vector>

#include "gfx/dibx.h"
#include "scene/object.h"

namespace kova {

class TKovaWave : public TKovaControl {
 public:
  explicit TKovaWave(TKovaBaseList* owner);
  int GetCompoType() const override { return LT_WAVE; }
  PropValue GetProp(int code) override;
  void SetProp(int code, const PropValue& v) override;
  bool IsPaused() const override { return paused_; }
  const std::string& OnIdle() const override { return onIdle_; }

  bool Update() override;
  void Draw(TCustomDIBX& target) override;
  void NotifyInvalidated(Rect& r) override;
  void ChildInvalidated(Rect& r) override;

  void SaveToStream(ByteWriter& w) const override;
  void LoadFromStream(ByteReader& r, int version, int depth) override;

  int32_t Amp() const { return amp_; }
  int32_t WaveLen() const { return waveLen_; }
  int32_t Delay() const { return delay_; }
  int32_t Phase() const { return phase_; }
  int32_t Remainder() const { return remainder_; }
  // The sideways shift of each row of the control that lies on the screen, from the first of
  // them (FirstOffsetRow, in the control's rows).
  const std::vector<int32_t>& Offsets() const { return offsets_; }
  int32_t FirstOffsetRow() const { return firstRow_; }

  // Moves the phase on by `deltaMs` and recomputes the offsets; true when one changed.
  bool Advance(int32_t deltaMs);

 private:
  bool ComputeOffsets();

  int32_t amp_ = 10, waveLen_ = 200, delay_ = 2000;
  int32_t phase_ = 0, remainder_ = 0;
  std::string onIdle_;
  bool paused_ = false;
  std::vector<int32_t> offsets_;
  int32_t firstRow_ = 0;
  // Drawing proxy over the screen's picture: it spans the whole picture from (0, 0), so the
  // children draw in the same screen coordinates with or without a wave; its rows under the
  // control take the control's offsets.
  TDIBXWave proxy_{nullptr, 0, 0, 0, 0};
};

}  // namespace kova
