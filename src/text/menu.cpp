#include "text/menu.h"

#include <algorithm>

#include "scene/scene.h"
#include "common/virtual_keys.h"

namespace kova {
namespace {

// Opening (1) compares as open (0) and closing (3) as closed (2); SetPlayState compares both the
// asked and the current state this way.
int32_t Settled(int32_t state) {
  if (state == TKovaObject::kPlayFadeIn) return TKovaObject::kPlayNow;
  if (state == TKovaObject::kPlayFadeOut) return TKovaObject::kPlayStopped;
  return state;
}

bool KnownAnimState(int32_t s) {
  switch (s) {
    case TKovaMenu::kAnimIdle:
    case TKovaMenu::kAnimCloseAsked:
    case TKovaMenu::kAnimOpenStart:
    case TKovaMenu::kAnimOpenClock:
    case TKovaMenu::kAnimOpening:
    case TKovaMenu::kAnimCloseStart:
    case TKovaMenu::kAnimClosing:
    case TKovaMenu::kAnimScrapStart:
    case TKovaMenu::kAnimScrapNext:
    case TKovaMenu::kAnimScrapWait:
      return true;
    default:
      return false;
  }
}

}  // namespace

TKovaMenu::TKovaMenu(TKovaBaseList* owner) : TKovaCustomListBox(owner) {}

void TKovaMenu::Create() {
  TKovaCustomListBox::Create();
  if (owner_) owner_->AddRightClickCloser(*this);
}

void TKovaMenu::Post(int code, const std::string& handler) {
  if (handler.empty() || !owner_) return;
  owner_->Events().Post(Id(), handler, {}, static_cast<uint8_t>(code));
}

void TKovaMenu::DropFocus() {
  if (owner_ && owner_->Focus() == this) owner_->RequestRefocus();
}

void TKovaMenu::SetPlayState(int32_t state) {
  // Hardened: play states other than 0..3 are ignored, since no animation belongs to them.
  if (state < kPlayNow || state > kPlayFadeOut) return;
  // Hardened: the current state is settled too, so asking an opening menu to open (or a closing
  // one to close) does not start it again.
  if (Settled(state) == Settled(playState_)) return;
  playState_ = state;
  switch (state) {
    case kPlayNow:
      Layout();
      // Hardened: a menu opened at once keeps its height as the full height, so that a closing
      // animation after it shrinks from there instead of vanishing in its first frame.
      fullHeight_ = height_;
      if (owner_) owner_->SetFocus(this);
      Post(PR_ONOPENING, onOpening_);
      Post(PR_ONOPENED, onOpened_);
      break;
    case kPlayFadeIn:
      animState_ = kAnimOpenStart;
      break;
    case kPlayStopped:
      SetHeight(0);
      animState_ = kAnimIdle;
      DropFocus();
      Post(PR_ONCLOSING, onClosing_);
      Post(PR_ONCLOSED, onClosed_);
      break;
    default:
      animState_ = kAnimCloseStart;
      DropFocus();
  }
}

bool TKovaMenu::Animate() {
  const int32_t delta = owner_ ? std::max(0, owner_->FrameDelta()) : 0;
  // Heights in between: the elapsed share of the full height.
  const auto share = [this]() {
    return static_cast<int32_t>(elapsed_ * fullHeight_ / std::max(1, delay_));
  };
  switch (animState_) {
    case kAnimIdle:
      if (layoutDirty_) Layout();
      return false;
    case kAnimCloseAsked:
      if (layoutDirty_) Layout();
      SetPlayState(kPlayFadeOut);
      return false;
    case kAnimOpenStart:
      Layout();
      Post(PR_ONOPENING, onOpening_);
      fullHeight_ = height_;
      SetHeight(0);
      animState_ = kAnimOpenClock;
      return false;
    case kAnimOpenClock:
      elapsed_ = 0;
      animState_ = kAnimOpening;
      return false;
    case kAnimOpening:
      elapsed_ += delta;
      if (elapsed_ < delay_) {
        SetHeight(share());
      } else {
        SetHeight(fullHeight_);
        animState_ = kAnimIdle;
        Post(PR_ONOPENED, onOpened_);
      }
      return false;
    case kAnimCloseStart:
      closing_ = true;
      elapsed_ = 0;
      animState_ = kAnimClosing;
      Post(PR_ONCLOSING, onClosing_);
      return false;
    case kAnimClosing:
      closing_ = true;
      elapsed_ += delta;
      if (elapsed_ < delay_) {
        SetHeight(fullHeight_ - share());
      } else {
        // Hardened: the closed menu keeps no sliver of its last step while its closing
        // handlers run.
        SetHeight(0);
        Post(PR_ONCLOSED, onClosed_);
        animState_ = kAnimScrapWait;
      }
      return false;
    case kAnimScrapStart:
      closing_ = true;
      Post(PR_ONCLOSING, onClosing_);
      Post(PR_ONCLOSED, onClosed_);
      animState_ = kAnimScrapNext;
      return false;
    case kAnimScrapNext:
      animState_ = kAnimScrapWait;
      return false;
    case kAnimScrapWait:
      // Deleted once the closing handlers have run.
      return !owner_ || (!owner_->Events().Has(Id(), PR_ONCLOSING) &&
                         !owner_->Events().Has(Id(), PR_ONCLOSED));
    default:
      return false;
  }
}

bool TKovaMenu::Update() {
  const bool scrap = TKovaControl::Update();
  RefreshCells();
  return Animate() || scrap;
}

void TKovaMenu::AfterSelect() {
  if (!autoScrap_) return;
  closing_ = true;
  animState_ = kAnimScrapStart;
}

void TKovaMenu::MenuKeys() {
  if (!owner_ || IsPaused() || (playState_ != kPlayNow && playState_ != kPlayFadeIn)) return;
  const bool choose = owner_->WasKeyPressed(kVkReturn) || owner_->WasKeyPressed(kVkSpace);
  if (choose && HoverIndex() >= 0 && !closing_)
    Select();
  else if (owner_->WasKeyPressed(kVkEscape) && rClickScrap_ && playState_ != kPlayStopped)
    animState_ = kAnimCloseAsked;
}

void TKovaMenu::DoRButtonUp() {
  if (IsPaused() || !rClickScrap_) {
    TKovaControl::DoRButtonUp();
    return;
  }
  SetSelectionVars({}, -1);
  SetPlayState(kPlayFadeOut);
  if (TKovaBase* s = Screen()) s->rightClick = false;
}

bool TKovaMenu::CloseByRightClick() {
  // Hardened: a menu that is closed or closing takes no right press, because closing it again
  // would leave it waiting for a close that never comes while it swallows every right click.
  if (closing_ || (ignoreMouse_ != 0 && ignoreMouse_ != 3) || Settled(playState_) == kPlayStopped)
    return false;
  closing_ = true;
  // Hardened: a right-click close clears the selection ("" and -1) as DoRButtonUp does, so a
  // script waiting for a choice sees the cancel whichever way the press came.
  SetSelectionVars({}, -1);
  animState_ = kAnimCloseAsked;
  return true;
}

// ---- Properties ----

PropValue TKovaMenu::GetProp(int code) {
  switch (code) {
    case PR_DELAY:
      return PropValue::Int(delay_);
    case PR_HOVERCOLOR:
      return PropValue::Int(hoverColor_);
    case PR_AUTOSCRAP:
      return PropValue::Bool(autoScrap_);
    case PR_RCLICKSCRAP:
      return PropValue::Bool(rClickScrap_);
    case PR_ONOPENING:
      return PropValue::Str(onOpening_);
    case PR_ONOPENED:
      return PropValue::Str(onOpened_);
    case PR_ONCLOSING:
      return PropValue::Str(onClosing_);
    case PR_ONCLOSED:
      return PropValue::Str(onClosed_);
    case PR_ORIGHEIGHT:
      return PropValue::Int(playState_ == kPlayFadeIn || playState_ == kPlayFadeOut ? fullHeight_
                                                                                    : height_);
    default:
      return TKovaCustomListBox::GetProp(code);
  }
}

void TKovaMenu::SetProp(int code, const PropValue& v) {
  switch (code) {
    case PR_DELAY:
      delay_ = v.i;
      break;
    case PR_HOVERCOLOR:
      if (v.i != hoverColor_) {
        hoverColor_ = v.i;
        Invalidate();
      }
      break;
    case PR_AUTOSCRAP:
      autoScrap_ = v.b;
      break;
    case PR_RCLICKSCRAP:
      rClickScrap_ = v.b;
      break;
    case PR_ONOPENING:
      onOpening_ = v.s;
      break;
    case PR_ONOPENED:
      onOpened_ = v.s;
      break;
    case PR_ONCLOSING:
      onClosing_ = v.s;
      break;
    case PR_ONCLOSED:
      onClosed_ = v.s;
      break;
    case PR_ORIGHEIGHT:
      break;  // read only on menus
    default:
      TKovaCustomListBox::SetProp(code, v);
  }
}

// ---- Persistence ----

void TKovaMenu::SaveToStream(ByteWriter& w) const {
  TKovaCustomListBox::SaveToStream(w);
  w.I32(delay_);
  w.I32(hoverColor_);
  w.U8(autoScrap_);
  w.U8(rClickScrap_);
  w.U8(static_cast<uint8_t>(playState_));
  WriteSceneString(w, onOpening_);
  WriteSceneString(w, onOpened_);
  WriteSceneString(w, onClosing_);
  WriteSceneString(w, onClosed_);
}

void TKovaMenu::LoadFromStream(ByteReader& r, int version, int depth) {
  TKovaCustomListBox::LoadFromStream(r, version, depth);
  delay_ = r.I32();
  hoverColor_ = r.I32();
  autoScrap_ = r.U8() != 0;
  rClickScrap_ = r.U8() != 0;
  // Hardened: a play state outside 0..3 reads as closed, and an unknown animation state as
  // none, because no step of the animation belongs to them.
  const uint8_t state = r.U8();
  playState_ = state <= kPlayFadeOut ? state : kPlayStopped;
  if (!KnownAnimState(animState_)) animState_ = kAnimIdle;
  onOpening_ = ReadSceneString(r);
  onOpened_ = ReadSceneString(r);
  onClosing_ = ReadSceneString(r);
  onClosed_ = ReadSceneString(r);
  // A running animation starts again from its beginning.
  const int32_t saved = height_;
  Layout();
  fullHeight_ = height_;
  elapsed_ = 0;
  // Hardened: a menu saved closed stays closed (height 0) instead of reappearing at its full
  // height, because the layout after loading would otherwise open it.
  if (playState_ == kPlayStopped && animState_ == kAnimIdle) SetHeight(saved);
  closing_ = animState_ >= kAnimCloseStart;
}

}  // namespace kova
