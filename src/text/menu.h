// The menu: the title's choice list. A list box that opens and closes with a height animation,
// reports opening, closing and selection through script events, takes the focus while open and
// may close (and delete itself) after a choice, a right click or Escape.
#pragma once

#include <cstdint>
#include <string>

#include "text/list_box.h"

namespace kova {

class TKovaMenu : public TKovaCustomListBox {
 public:
  // Animation states (AnimState) of the menu's update.
  enum AnimStep : int32_t {
    kAnimIdle = 0,
    kAnimCloseAsked = 10,
    kAnimOpenStart = 100,
    kAnimOpenClock = 101,
    kAnimOpening = 102,
    kAnimCloseStart = 200,
    kAnimClosing = 201,
    kAnimScrapStart = 300,
    kAnimScrapNext = 301,
    kAnimScrapWait = 302,
  };

  explicit TKovaMenu(TKovaBaseList* owner);
  void Create() override;
  int GetCompoType() const override { return LT_MENU; }
  bool IsBusy() const override { return closing_; }
  PropValue GetProp(int code) override;
  void SetProp(int code, const PropValue& v) override;

  int32_t PlayState() const override { return playState_; }
  void SetPlayState(int32_t state) override;
  bool Update() override;
  void DoRButtonUp() override;
  bool CloseByRightClick() override;

  void SaveToStream(ByteWriter& w) const override;
  void LoadFromStream(ByteReader& r, int version, int depth) override;

  int32_t AnimState() const { return animState_; }
  int32_t FullHeight() const { return fullHeight_; }
  bool Closing() const { return closing_; }

 protected:
  void AfterSelect() override;
  void MenuKeys() override;
  bool ShowsHoverBand() const override { return hoverColor_ != -1; }
  int32_t HoverBandColor() const override { return hoverColor_; }

 private:
  void Post(int code, const std::string& handler);
  void DropFocus();
  // One step of the open or close animation; true when the menu asks to be deleted.
  bool Animate();

  int32_t delay_ = 0, hoverColor_ = -1;
  bool autoScrap_ = false, rClickScrap_ = false, closing_ = false;
  int32_t playState_ = kPlayStopped;
  std::string onOpening_, onOpened_, onClosing_, onClosed_;
  int32_t fullHeight_ = 0;
  // Time since the animation's start: the frame deltas added up, as the play clock moves by them.
  int64_t elapsed_ = 0;
};

}  // namespace kova
