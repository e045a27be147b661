// The button: a picture with one frame list per state (normal, hover, pressed, clicked), the
// press held through the screen's capture, clicks by mouse and by Return or Space, and groups
// of buttons of which at most (or exactly) one is selected.
#pragma once

#include <array>
#include <memory>

#include "scene/images.h"

namespace kova {

class TKovaButton : public TKovaImages {
 public:
  enum State : int32_t { kNormal = 0, kHover = 1, kPressed = 2, kClicked = 3 };
  enum Press : int32_t { kIdle = 0, kHeld = 1, kDeleteNext = -1 };

  using TKovaImages::TKovaImages;
  int GetCompoType() const override { return LT_BUTTON; }
  int ImageListCount() const override { return kStates; }
  PropValue GetProp(int code) override;
  void SetProp(int code, const PropValue& v) override;
  bool Update() override;

  int32_t GetState() const { return state_; }
  void SetState(int32_t s);
  int32_t PressState() const { return pressState_; }
  bool Selected() const { return selected_; }
  void SetSelected(bool v);
  void Click();

  void DoMouseMove() override;
  void DoMouseOut() override;
  void DoLButtonDown() override;
  void DoLButtonUp() override;
  void DoKeyRepeat() override;
  void MotionsMovedTo(TKovaBaseList* scene) override;

  void SaveToStream(ByteWriter& w) const override;
  void LoadFromStream(ByteReader& r, int version, int depth) override;

 protected:
  bool KeepsIndex(int state) const override { return state != shown_; }
  void StateSourceChanged(int state, const std::string& name) override;
  bool LastFrameEnded() override;
  bool RepeatsFrames() const override { return state_ != kClicked; }

 private:
  // Whether the left-button hit test at the mouse finds this button.
  bool UnderMouse();
  // The group's buttons (same parent, same non-zero GroupIndex) in the parent's order.
  std::vector<TKovaButton*> Group() const;
  // Leaves exactly the chosen member selected (or none with AllowAllUp).
  void NormaliseGroup();
  void SelectSilently(bool v);
  // Whether state s has frames or a motion to show.
  bool StateHasPicture(int32_t s) const;
  // Shows state s's motion (none: the frames) and puts the shown one aside.
  void SwitchMotion(int32_t s);

  // The motions of the states not shown; the shown state's is the control's motion.
  std::array<std::unique_ptr<TKovaMotion>, kStates> parked_;

  int32_t pressState_ = kIdle, state_ = kNormal, returnState_ = kNormal, groupIndex_ = 0;
  bool selected_ = false, allowAllUp_ = false;
  std::string onNotify_;
};

}  // namespace kova
