// The movie control: a picture control that shows a playing movie, either as an overlay drawn
// above every object (the player composites it after the scene) or as its own picture through
// FrameSurface, with the sound component's volume, fades, pauses, end handling and save record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "scene/images.h"

namespace kova {

class ControlTypes;
class MediaManagers;
class TDIBX;
class TKovaMixer;
class TVideoItem;

class TKovaVideo : public TKovaCustomImage {
 public:
  using TKovaCustomImage::TKovaCustomImage;
  ~TKovaVideo() override;
  int GetCompoType() const override { return LT_VIDEO; }
  PropValue GetProp(int code) override;
  void SetProp(int code, const PropValue& v) override;
  bool IsPaused() const override { return paused_ || AniPaused(); }
  bool Update() override;
  void Draw(TCustomDIBX& target) override;
  int32_t SurfaceWidth() const override;
  int32_t SurfaceHeight() const override;
  // Width and Height follow the movie's size and the zoom, with or without a motion.
  bool IsAutoSized() const override { return true; }

  int32_t PlayState() const override { return playState_; }
  void SetPlayState(int32_t state) override;
  // Play again from the start (MediaPlay).
  void Play() override { StartPlayback(); }
  void StartPlayback();

  void SetSource(const std::string& name);
  TVideoItem* Item() const { return item_; }
  bool Overlay() const { return overlay_; }

  void SaveToStream(ByteWriter& w) const override;
  void LoadFromStream(ByteReader& r, int version, int depth) override;

 protected:
  Shown ShownPicture() const override;

 private:
  MediaManagers* Managers() const;
  int32_t GameClock() const;
  int32_t Mapped() const;
  bool Running() const { return !paused_ && !AniPaused(); }
  void CreateItem();
  void FreeItem();
  void StartFade(bool fadeIn, int32_t target);
  // After a change of Paused or AniPaused that changed whether the movie runs.
  void ApplyRunning();
  void SetOverlay(bool on);
  void UpdateOverlay();
  void SizeFromSource();
  int32_t Length() const;

  std::string source_;
  uint8_t playState_ = kPlayStopped;
  TVideoItem* item_ = nullptr;  // its manager's
  std::unique_ptr<TDIBX> frame_;  // FrameSurface: the movie's picture copied for drawing
  bool repeat_ = false, paused_ = false, autoScrap_ = false, overlay_ = true;
  bool rewindOnLoad_ = false, muteOnLoad_ = false;
  int32_t volume_ = 1000, balance_ = 0, delay_ = 0, startPosition_ = 0, startTime_ = 0;
  std::unique_ptr<TKovaMixer> fade_;
  std::string onPlayEnd_, onIdle_;
  int32_t lastPaintCheck_ = 0;
  bool pictureWaiting_ = false;  // a new picture to copy into FrameSurface at the next draw
};

// The movie type and its creating command (Movie).
void RegisterMovieControl(ControlTypes& types);

}  // namespace kova
