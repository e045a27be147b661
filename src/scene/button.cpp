/*
 * Runs a button on top of the picture control, keeping a state (normal, hover, pressed, clicked)
 * whose picture is shown, a press state for a held left button, and a selection shared by buttons
 * in one group. The mouse and key handlers feed SetState and Click. Click either plays the clicked
 * picture once, after which Update and LastFrameEnded return to the state asked for meanwhile, or
 * toggles the selection that NormaliseGroup then settles across the group. Each state may have its
 * own motion: the shown state's motion is the control's own, and the others wait in parked_,
 * swapped by SwitchMotion. shown_ tracks which state's picture is on screen.
 */
#include "scene/button.h"

#include "scene/box.h"
#include "scene/scene.h"

namespace kova {
namespace {
// Virtual-key codes of the keys that click a focused button.
constexpr int kKeyReturn = 0x0D, kKeySpace = 0x20;
}  // namespace

// While clicked, every request is stored in returnState_ for LastFrameEnded. Otherwise a positive
// state with no frames or motion is refused: SetState(kHover) on a button with no hover picture
// leaves state_ as it is. State 0 and negative values are always accepted.
void TKovaButton::SetState(int32_t s) {
  // The clicked animation runs to its end; what comes after waits.
  if (state_ == kClicked) {
    returnState_ = s;
    return;
  }
  if (s == state_) return;
  const bool hasPicture = StateHasPicture(s);
  if (s > 0 && !hasPicture) return;
  state_ = s;
  // Entering the clicked state starts with normal as the state to return to, so a click with no
  // later request ends on normal.
  if (s == kClicked) returnState_ = kNormal;
  // A state without a picture keeps showing the previous state's.
  if (hasPicture && s != shown_) SwitchMotion(s);
  if (hasPicture) shown_ = s;
  // Passing through -1 makes 0 a change even when the index was already 0, so the new state's
  // first frame is set again.
  SetIndex(-1);
  SetIndex(0);
  if (motion_) RestartMotion();
}

// A state counts as having a picture if its frame list is not empty or it has a motion. For the
// shown state that motion is motion_; for any other state it is the parked one.
bool TKovaButton::StateHasPicture(int32_t s) const {
  if (s < 0 || s >= kStates) return false;
  if (!lists_[Slot(s)].Empty()) return true;
  return s == shown_ ? motion_ != nullptr : parked_[Slot(s)] != nullptr;
}

// The order matters: the live motion is parked in the shown state's slot first, and then state s's
// motion is taken. Afterwards slot s is empty, since its motion now lives in motion_.
void TKovaButton::SwitchMotion(int32_t s) {
  parked_[Slot(shown_)] = TakeMotion();
  motion_ = std::move(parked_[Slot(s)]);
}

// The base class rebinds only the live motion, so each parked motion's film is pointed at the new
// scene here as well.
void TKovaButton::MotionsMovedTo(TKovaBaseList* scene) {
  TKovaImages::MotionsMovedTo(scene);
  for (const std::unique_ptr<TKovaMotion>& m : parked_)
    if (m) m->Film().SetMotionControl(scene, Id());
}

// Drops the parked motion of the state and opens a new one only for motion files; any other name
// leaves the slot empty.
void TKovaButton::StateSourceChanged(int state, const std::string& name) {
  std::unique_ptr<TKovaMotion>& m = parked_[Slot(state)];
  m.reset();
  if (IsMotionFile(name)) m = OpenMotion(name);
}

// There is no hit without a screen. The left-button hit test must return this very button, not a
// control above it.
bool TKovaButton::UnderMouse() {
  TKovaBase* s = Screen();
  return s && s->HitTest({s->mouseX, s->mouseY}, kHitLeft) == this;
}

// A pending delete (kDeleteNext) changes no state here; it only passes the event on.
void TKovaButton::DoMouseMove() {
  if (pressState_ == kHeld) {
    // No move events while held; the pressed picture shows only while the mouse is on it.
    SetState(selected_ || UnderMouse() ? kPressed : kNormal);
    return;
  }
  if (pressState_ == kIdle) {
    // Paused or selected buttons do not light up on hover. A selected one keeps its pressed
    // picture.
    if (paused_ || selected_)
      SetState(selected_ ? kPressed : kNormal);
    else
      SetState(kHover);
  }
  TKovaImages::DoMouseMove();
}

void TKovaButton::DoMouseOut() {
  // A running clicked animation is not cut short by the mouse leaving.
  if (state_ != kClicked) SetState(selected_ ? kPressed : kNormal);
  TKovaImages::DoMouseOut();
}

void TKovaButton::DoLButtonDown() {
  // The button takes the press only when ignoreMouse_ is 0 or 4; any other value hands the event
  // to the base class.
  if (ignoreMouse_ != 0 && ignoreMouse_ != 4) {
    TKovaImages::DoLButtonDown();
    return;
  }
  TKovaBase* s = Screen();
  if (!paused_ && state_ != kClicked && s) {
    // The capture keeps left-button events coming to the screen while held, so the release is seen
    // even off the button.
    s->capture |= TKovaBase::kCaptureLeft;
    SetState(kPressed);
    pressState_ = kHeld;
  }
  // leftClick is cleared whenever a screen exists, whether or not the press was taken.
  if (s) s->leftClick = false;
}

void TKovaButton::DoLButtonUp() {
  // A click needs both a held press and a release over the button. When Click marks the button for
  // deletion, pressState_ must stay kDeleteNext so that the next Update returns true.
  if (pressState_ == kHeld && UnderMouse()) {
    Click();
    if (pressState_ == kDeleteNext) return;
  }
  pressState_ = kIdle;
  // Grouped buttons keep the picture of their selection; only ungrouped ones fall back to normal.
  if (groupIndex_ == 0 && state_ != kClicked) SetState(kNormal);
}

void TKovaButton::DoKeyRepeat() {
  if (owner_ && (owner_->WasKeyTriggered(kKeyReturn) || owner_->WasKeyTriggered(kKeySpace)))
    Click();
  TKovaImages::DoKeyRepeat();
}

// The notify event is posted before any state change. If a clicked state cannot be entered because
// it has no picture and autoScrap_ is set, the button is marked for deletion at once.
void TKovaButton::Click() {
  if (!onNotify_.empty() && owner_)
    owner_->Events().Post(Id(), onNotify_, {}, static_cast<uint8_t>(PR_ONNOTIFY));
  if (groupIndex_ == 0) {
    SetState(kClicked);
    // Without a clicked picture there is no animation to wait for.
    if (state_ != kClicked && autoScrap_) pressState_ = kDeleteNext;
  } else if (allowAllUp_ || !selected_) {
    // With allowAllUp_ a selected member may be unselected by clicking it; otherwise clicking the
    // selected member does nothing.
    SetSelected(!selected_);
  }
}

// Setting state_ to -1 first gets past both the clicked guard and the same-state return of
// SetState. Example: returning to hover with no hover picture leaves state_ at -1, so the button
// lands on normal.
bool TKovaButton::LastFrameEnded() {
  if (state_ != kClicked) return false;
  if (autoScrap_) return true;
  if (!onPlayEnd_.empty() && owner_)
    owner_->Events().Post(Id(), onPlayEnd_, {}, static_cast<uint8_t>(PR_ONPLAYEND));
  state_ = -1;
  SetState(returnState_);
  // Hardened: a return to a state without a picture lands on the normal state instead of
  // leaving the button in no state at all.
  if (state_ < 0) SetState(kNormal);
  return false;
}

bool TKovaButton::Update() {
  // True here is the same answer LastFrameEnded gives for an auto-scrapped click.
  if (pressState_ == kDeleteNext) return true;
  if (!motion_ || !owner_) return TKovaImages::Update();
  // The shown state's motion: every state's repeats but the clicked one's, whose end acts as
  // the end of its frames does.
  if (sizeDirty_) UpdateSize();
  // A false result from Advance means the motion has not reached its end yet.
  if (!motion_->Advance(*this, owner_->FrameDelta(), state_ != kClicked)) return false;
  return LastFrameEnded();
}

std::vector<TKovaButton*> TKovaButton::Group() const {
  std::vector<TKovaButton*> out;
  // The button itself is one of its parent's children, so it is in its own group.
  if (groupIndex_ == 0 || !parent_) return out;
  for (TKovaControl* c : parent_->Children())
    if (auto* b = dynamic_cast<TKovaButton*>(c); b && b->groupIndex_ == groupIndex_)
      out.push_back(b);
  return out;
}

// The choice is this button if it is selected, else the first selected member in parent order,
// else the first member unless AllowAllUp. Example: with [A,B,C], B and C selected and this = C, C
// stays and B is cleared.
void TKovaButton::NormaliseGroup() {
  const std::vector<TKovaButton*> group = Group();
  if (group.empty()) return;
  std::ptrdiff_t chosen = -1;
  for (size_t i = 0; i < group.size() && chosen < 0; ++i)
    if (group[i] == this && selected_) chosen = static_cast<std::ptrdiff_t>(i);
  for (size_t i = 0; i < group.size() && chosen < 0; ++i)
    if (group[i]->selected_) chosen = static_cast<std::ptrdiff_t>(i);
  if (chosen < 0 && !allowAllUp_) chosen = 0;
  for (size_t i = 0; i < group.size(); ++i) {
    const bool want = static_cast<std::ptrdiff_t>(i) == chosen;
    if (group[i]->selected_ != want) group[i]->SelectSilently(want);
  }
}

// Unlike SetSelected, this does not normalise the group, so NormaliseGroup can call it without
// recursing.
void TKovaButton::SelectSilently(bool v) {
  selected_ = v;
  SetState(v ? kPressed : kNormal);
}

void TKovaButton::SetSelected(bool v) {
  // Ungrouped buttons cannot become selected, but they can be cleared.
  if (v == selected_ || (v && groupIndex_ == 0)) return;
  selected_ = v;
  SetState(v ? kPressed : kNormal);
  NormaliseGroup();
}

PropValue TKovaButton::GetProp(int code) {
  switch (code) {
    case PR_HOVERSOURCE:
      return PropValue::Str(sources_[kHover]);
    case PR_PRESSEDSOURCE:
      return PropValue::Str(sources_[kPressed]);
    case PR_CLICKEDSOURCE:
      return PropValue::Str(sources_[kClicked]);
    case PR_GROUPINDEX:
      return PropValue::Int(groupIndex_);
    case PR_SELECTED:
      return PropValue::Bool(selected_);
    case PR_ALLOWALLUP:
      return PropValue::Bool(allowAllUp_);
    case PR_ONNOTIFY:
      return PropValue::Str(onNotify_);
    default:
      return TKovaImages::GetProp(code);
  }
}

void TKovaButton::SetProp(int code, const PropValue& v) {
  switch (code) {
    case PR_HOVERSOURCE:
      SetStateSource(kHover, v.s);
      break;
    case PR_PRESSEDSOURCE:
      SetStateSource(kPressed, v.s);
      break;
    case PR_CLICKEDSOURCE:
      SetStateSource(kClicked, v.s);
      break;
    case PR_GROUPINDEX:
      groupIndex_ = v.i;
      NormaliseGroup();
      break;
    case PR_SELECTED:
      SetSelected(v.b);
      break;
    case PR_ALLOWALLUP:
      // Every member gets the same flag. The button's own is set too, for when it has no group.
      for (TKovaButton* b : Group())
        b->allowAllUp_ = v.b;
      allowAllUp_ = v.b;
      NormaliseGroup();
      break;
    case PR_ONNOTIFY:
      onNotify_ = v.s;
      break;
    case PR_PAUSED:
      TKovaImages::SetProp(code, v);
      // An unpaused button starts again from its normal picture.
      if (!v.b) SetState(kNormal);
      break;
    default:
      TKovaImages::SetProp(code, v);
  }
}

// The field order must match LoadFromStream; the last two strings are the ones versions up to 103
// lack.
void TKovaButton::SaveToStream(ByteWriter& w) const {
  TKovaImages::SaveToStream(w);
  WriteSceneString(w, sources_[kHover]);
  WriteSceneString(w, sources_[kPressed]);
  w.I32(groupIndex_);
  w.U8(selected_);
  w.U8(allowAllUp_);
  WriteSceneString(w, onNotify_);
  WriteSceneString(w, onIdle_);
  WriteSceneString(w, sources_[kClicked]);
}

void TKovaButton::LoadFromStream(ByteReader& r, int version, int depth) {
  TKovaCustomImages::LoadFromStream(r, version, depth);
  LoadImagesPart(r, version);
  LoadSource(r, kHover);
  LoadSource(r, kPressed);
  groupIndex_ = r.I32();
  const bool selected = r.U8() != 0;
  allowAllUp_ = r.U8() != 0;
  onNotify_ = ReadSceneString(r);
  if (version > 103) {
    onIdle_ = ReadSceneString(r);
    LoadSource(r, kClicked);
  }
  // As the setter would, with the group settled against what is loaded so far.
  selected_ = selected && groupIndex_ != 0;
  SetState(selected_ ? kPressed : kNormal);
  NormaliseGroup();
  // A held press or pending delete is not carried over from the stream.
  pressState_ = kIdle;
  // This comes after SetState, which put the index back to 0.
  RestoreLoadedFrame();
}

}  // namespace kova
