// Picture controls: the picture base (zoom, angle, flips, opacity, mask hit test), the
// animated base (frame time, index, brightness, the last frame's extra wait) and the picture
// control made by ImgNew, whose frames come from a .vel file or whose motion from a .kmt file.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "scene/image_list.h"
#include "scene/object.h"
#include "script/page.h"

namespace kova {

class TDIBX;
class TVellCollection;
struct TVellItemFrame;

// Sources with the ".vel" extension (any case) are frame lists.
bool IsPictureFile(const std::string& name);

// Zoom, angle, flips and opacity over whatever surface the subclass shows.
class TKovaCustomImage : public TKovaControl {
 public:
  using TKovaControl::TKovaControl;
  PropValue GetProp(int code) override;
  void SetProp(int code, const PropValue& v) override;

  int32_t ZoomX() const override { return zoomX_; }
  int32_t ZoomY() const override { return zoomY_; }
  bool FlipH() const override { return flipH_; }
  bool FlipV() const override { return flipV_; }
  bool HasPictureSurface() const override { return true; }
  int32_t SurfaceWidth() const override;
  int32_t SurfaceHeight() const override;
  int32_t Alpha() const { return alpha_; }
  int32_t Angle() const { return angle_; }
  bool SizeDirty() const { return sizeDirty_; }

  // A film's picture track shows one frame of its picture here instead of the control's own
  // (nil: the own picture again). The frame belongs to the film's picture, which clears it
  // before the picture goes.
  void SetExternalFrame(const TVellItemFrame* frame);
  const TVellItemFrame* ExternalFrame() const { return external_; }
  void MotionTaken() override;

  // Width and Height follow the picture while no motion drives the control.
  virtual bool IsAutoSized() const { return !HasMotion(); }
  // Recomputes an auto size from the picture and the zoom, invalidating the old and new areas.
  void UpdateSize();
  void Draw(TCustomDIBX& target) override;
  void DrawPicture(TCustomDIBX& target);
  bool HitsOwnArea(Point p) const override;
  // A turned picture invalidates the box around its turned corners.
  void Invalidate() override;

  void SaveToStream(ByteWriter& w) const override;
  void LoadFromStream(ByteReader& r, int version, int depth) override;

 protected:
  // What is shown now: the surface (nil: nothing), its mask and its transparent key.
  struct Shown {
    const TDIBX* surface = nullptr;
    const TDIBX* mask = nullptr;
    int64_t key = -1;
  };
  virtual Shown ShownPicture() const { return {}; }
  // The mask the hit test reads (the frame's own, not a brightness copy's).
  virtual const TDIBX* HitMask() const { return nullptr; }
  void SetZoom(bool vertical, int32_t z);
  // The anchor inside the control's screen rectangle, flips and zoom applied.
  Point AnchorOffset() const;

  // The external frame as a shown picture (empty without one).
  Shown ExternalPicture() const;

  int32_t alpha_ = 255, zoomX_ = 256, zoomY_ = 256, angle_ = 0;
  bool flipH_ = false, flipV_ = false, captureMask_ = false, sizeDirty_ = false;
  const TVellItemFrame* external_ = nullptr;
};

// The single picture a film's picture track drives: it shows the track's key frame.
class TKovaImage : public TKovaCustomImage {
 public:
  using TKovaCustomImage::TKovaCustomImage;

 protected:
  Shown ShownPicture() const override { return ExternalPicture(); }
  const TDIBX* HitMask() const override;
};

// Frame time, index, brightness and the last frame's extra wait over the shown frame list.
class TKovaCustomImages : public TKovaCustomImage {
 public:
  using TKovaCustomImage::TKovaCustomImage;
  PropValue GetProp(int code) override;
  void SetProp(int code, const PropValue& v) override;
  bool IsPaused() const override { return paused_; }
  bool Update() override;

  // Shows frame i of the shown list (with a motion: moves the motion to frame i).
  void SetIndex(int32_t i);
  int32_t Index() const { return index_; }
  int32_t FrameTime() const { return frameTime_; }
  int32_t Brightness() const { return brightness_; }
  // The expression whose value is added to the last frame's time; the creating command's
  // PR_DELAY.
  void SetLastFrameWait(PageExpr e) { lastFrameWait_ = std::move(e); }
  const PageExpr& LastFrameWait() const { return lastFrameWait_; }

  void SaveToStream(ByteWriter& w) const override;
  void LoadFromStream(ByteReader& r, int version, int depth) override;

 protected:
  // The list the frames come from now (nil: none).
  virtual TKovaImageList* ShownList() const { return nullptr; }
  // Called when the last frame's time is used up in an update; true asks for deletion.
  virtual bool LastFrameEnded() { return false; }
  // Whether the animation starts again after the last frame by itself.
  virtual bool RepeatsFrames() const { return false; }
  // The brightness reaches every list of the control.
  virtual void ApplyBrightness() {}
  Shown ShownPicture() const override;
  const TDIBX* HitMask() const override;
  bool FrameValid() const;
  int32_t LastFrameWaitValue() const;
  // After a load has set the sources: the saved index and the time it had left.
  void RestoreLoadedFrame();

  int32_t frameTime_ = 0, index_ = -1, brightness_ = 0;
  bool paused_ = false;
  PageExpr lastFrameWait_;
  // Saved values the load gives back after the sources are set.
  int32_t loadedIndex_ = -1, loadedFrameTime_ = 0;
};

// The picture control: one frame list (buttons: one per state) with playback settings.
class TKovaImages : public TKovaCustomImages {
 public:
  using TKovaCustomImages::TKovaCustomImages;
  ~TKovaImages() override;
  int GetCompoType() const override { return LT_IMAGES; }
  PropValue GetProp(int code) override;
  void SetProp(int code, const PropValue& v) override;
  const std::string& OnIdle() const override { return onIdle_; }
  bool RepeatOn() const override { return repeat_; }
  bool AutoScrapOn() const override { return autoScrap_; }
  const std::string& OnPlayEnd() const override { return onPlayEnd_; }

  void SetSource(const std::string& name) { SetStateSource(0, name); }
  const std::string& Source(int state = 0) const { return sources_[Slot(state)]; }
  virtual int ImageListCount() const { return 1; }
  const TKovaImageList& ImageList(int state) const { return lists_[Slot(state)]; }

  void SaveToStream(ByteWriter& w) const override;
  void LoadFromStream(ByteReader& r, int version, int depth) override;

  static constexpr int kStates = 4;

 protected:
  // Loads the source of one state: .vel frames, a .kmt motion, or nothing.
  void SetStateSource(int state, const std::string& name);
  // Buttons keep the index when a state that is not shown changes its source.
  virtual bool KeepsIndex(int state) const { return false; }
  // The source of a state that is not shown changed (buttons keep its motion aside).
  virtual void StateSourceChanged(int state, const std::string& name) {}
  TKovaImageList* ShownList() const override;
  bool LastFrameEnded() override;
  bool RepeatsFrames() const override { return repeat_; }
  void ApplyBrightness() override;
  static size_t Slot(int state) {
    return static_cast<size_t>(state < 0 || state >= kStates ? 0 : state);
  }
  // Reads a source through its setter; a source that cannot be set any more stays a name.
  void LoadSource(ByteReader& r, int state);
  // The fields of this class's part of the record (the frame is restored by the caller).
  void LoadImagesPart(ByteReader& r, int version);

  // Lists are mutable: drawing makes brightness copies on demand.
  mutable std::array<TKovaImageList, kStates> lists_;
  std::array<std::string, kStates> sources_;
  int shown_ = 0;  // whose frames are shown
  bool repeat_ = false, autoScrap_ = false;
  std::string onPlayEnd_, onIdle_;
};

}  // namespace kova
