// Movie items and the video manager: one item per movie control, playing a TMovie, with the
// rectangles and visibility of its overlay. There are no overlay windows here: the player draws
// every visible overlay into the screen after the scene, above every object.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/geometry.h"
#include "media/media_item.h"
#include "media/movie.h"

namespace kova {

class TDIBX;

class TVideoItem final : public TDMediaItem {
 public:
  TVideoItem(TMediaManager& manager, std::unique_ptr<TMovie> movie, bool noOverlay);

  bool GetAutoRepeat() const override { return movie_->AutoRepeat(); }
  void SetAutoRepeat(bool on) override { movie_->SetAutoRepeat(on); }
  int32_t GetPan() const override { return movie_->Pan(); }
  int32_t GetVolume() const override { return movie_->Volume(); }
  void SetPan(int32_t v) override { movie_->SetPan(v); }
  void SetVolume(int32_t v) override { movie_->SetVolume(v); }
  int32_t GetPosition() const override { return movie_->PositionMs(); }
  void SetPosition(int32_t ms) override { movie_->SetPositionMs(std::max(ms, 0)); }
  int32_t GetLength() const override { return movie_->LengthMs(); }
  bool IsEnd() override { return movie_->IsEnd(); }
  bool IsPlaying() const override { return movie_->IsPlaying(); }
  bool IsPaused() const override { return movie_->IsPaused(); }
  void Pause() override { movie_->Pause(); }

  int32_t SourceWidth() const { return movie_->Info().width; }
  int32_t SourceHeight() const { return movie_->Info().height; }
  // Shown as a picture of the scene (not as an overlay).
  bool NoOverlay() const { return noOverlay_; }
  // The overlay: `source` in movie pixels shown at `dest` on the screen.
  void SetRect(const Rect& source, const Rect& dest);
  Rect SourceRect() const { return source_; }
  Rect DestRect() const { return dest_; }
  bool GetVisible() const { return visible_; }
  void SetVisible(bool on) { visible_ = on; }

  // Once per frame: the picture whose time has come.
  void Pump() { movie_->Pump(); }
  // True once per new picture.
  bool NeedPaint() { return movie_->NeedPaint(); }
  const TDIBSurface& Picture() const { return movie_->Picture(); }
  std::vector<std::string> TakeLog() { return movie_->TakeLog(); }
  // Draws the overlay into `target` within `clips` (screen coordinates), scaled from the source
  // rectangle to the destination by nearest sampling.
  void DrawOverlay(TDIBX& target, std::span<const Rect> clips) const;

 protected:
  void Start() override { movie_->Play(); }

 private:
  std::unique_ptr<TMovie> movie_;
  bool noOverlay_;
  bool visible_ = false;
  Rect source_{}, dest_{};
};

class TVideoManager final : public TMediaManager {
 public:
  using TMediaManager::TMediaManager;
  // An overlay movie; nil when the name may not be played. Throws MediaError for a file that
  // cannot be opened or decoded.
  TDMediaItem* Add(const std::string& name) override { return AddVideo(name, false); }
  TVideoItem* AddVideo(const std::string& name, bool noOverlay);
  // Around display changes: playing movies pause and come back.
  void SuspendAll() { Suspend(); }
  void ResumeAll() { Resume(); }
  // Draws every visible overlay, in the order the items were made.
  void DrawOverlays(TDIBX& target, std::span<const Rect> clips) const;
};

}  // namespace kova
