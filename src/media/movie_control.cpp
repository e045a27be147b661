/*
 * Runs the movie control: a picture control whose movie item comes from the scene's media managers
 * while it plays and goes back to them when it stops. SetPlayState, StartPlayback and the property
 * setters create, free, start, pause and fade that item, and they keep startPosition_, paused_ and
 * playState_ in step with it. Each frame, Update pumps the item, passes its log to the trace and
 * keeps an overlay's rectangles in step with the layout. It also checks for a new picture at most
 * every 32 ms, handles the end and steps the fade. Draw copies new pictures into frame_ when the
 * movie is not an overlay. The fade mixer is built on the item, so fade_ is always reset before
 * the item is released.
 */
#include "media/movie_control.h"

#include <algorithm>
#include <cstring>

#include "common/saturate.h"
#include "common/title_files.h"
#include "gfx/dibx.h"
#include "media/media_item.h"
#include "media/pcm.h"
#include "media/sound.h"
#include "media/video_item.h"
#include "scene/control_types.h"
#include "scene/scene.h"
#include "scene/services.h"

namespace kova {

namespace {
// How often the update asks the item whether a new picture came (ms of the game clock).
constexpr int32_t kPaintCheckMs = 32;
// Draw copies rows only when both the item's picture and frame_ have this depth.
constexpr int kScreenBits = 32;
// A zoom of 256 is 1:1, so a zoomX_ of 512 shows a 320-pixel-wide movie 640 pixels wide.
constexpr int32_t kFullZoom = 256;
}  // namespace

// fade_ holds a reference to *item_, so it is destroyed before the item is released.
TKovaVideo::~TKovaVideo() {
  fade_.reset();
  if (item_)
    if (MediaManagers* m = Managers()) m->Release(item_);
}

MediaManagers* TKovaVideo::Managers() const {
  SceneServices* s = owner_ ? owner_->Services() : nullptr;
  return s ? s->media : nullptr;
}

// Gives 0 when the control has no owner, no services or no clock function.
int32_t TKovaVideo::GameClock() const {
  SceneServices* s = owner_ ? owner_->Services() : nullptr;
  return s && s->gameClock ? s->gameClock() : 0;
}

int32_t TKovaVideo::Mapped() const { return MappedVolume(volume_, false); }

// Without an item the surface is 0 x 0, which SizeFromSource passes on to the control's size.
int32_t TKovaVideo::SurfaceWidth() const { return item_ ? item_->SourceWidth() : 0; }
int32_t TKovaVideo::SurfaceHeight() const { return item_ ? item_->SourceHeight() : 0; }

// An overlay, or a control with no frame surface yet, shows no picture of its own.
TKovaCustomImage::Shown TKovaVideo::ShownPicture() const {
  // An overlay is drawn above the scene by the player, not as the control's picture.
  if (overlay_ || !frame_) return {};
  return {frame_.get(), nullptr, -1};
}

// Without managers, services, a file system or an existing file, the control stays without an item
// and nothing else changes.
void TKovaVideo::CreateItem() {
  MediaManagers* m = Managers();
  SceneServices* s = owner_ ? owner_->Services() : nullptr;
  if (!m || !s || !s->files || !s->files->FileExists(source_)) return;
  try {
    item_ = m->AddVideo(source_, !overlay_);
  } catch (const MediaError& e) {
    // Hardened: a movie that cannot be opened leaves the control without item, as an unknown
    // file does, and says why in the trace.
    if (s->traceNote) s->traceNote("Movie " + source_ + ": " + e.detail());
    item_ = nullptr;
  }
  if (!item_) return;
  item_->SetAutoRepeat(repeat_);
  // The surface is at least 1 x 1 even when the source reports a size of 0.
  frame_ = std::make_unique<TDIBX>(std::max(1, item_->SourceWidth()), std::max(1, item_->SourceHeight()),
                                   kScreenBits);
  // Set so that the first Draw copies the first picture.
  pictureWaiting_ = true;
  SizeFromSource();
  if (overlay_ && IsVisible()) UpdateOverlay();
  Invalidate();
  item_->SetPan(balance_);
  startTime_ = GameClock();
}

// Invalidate runs while the item still exists, so the area it covered is redrawn.
void TKovaVideo::FreeItem() {
  if (!item_) return;
  Invalidate();
  // The fade drives the item: it goes first.
  fade_.reset();
  if (MediaManagers* m = Managers()) m->Release(item_);
  item_ = nullptr;
  frame_.reset();
  SizeFromSource();
}

void TKovaVideo::SizeFromSource() {
  sizeDirty_ = true;
  UpdateSize();
}

void TKovaVideo::StartFade(bool fadeIn, int32_t target) {
  if (!item_) return;
  fade_ = std::make_unique<TKovaMixer>(*item_, fadeIn, target, delay_);
}

// Codes outside 0..3 are clamped, so 7 acts as 3. The play states create an item only when there
// is none. Stopped frees the item and forgets the start position.
void TKovaVideo::SetPlayState(int32_t code) {
  fade_.reset();
  playState_ = static_cast<uint8_t>(std::clamp(code, 0, 3));
  if (playState_ == kPlayNow || playState_ == kPlayFadeIn) {
    if (item_) return;  // only the state changes
    CreateItem();
  } else if (playState_ == kPlayStopped) {
    FreeItem();
    startPosition_ = 0;
  }
  switch (playState_) {
    case kPlayNow:
      if (!item_) return;
      item_->SetVolume(Mapped());
      item_->Play();
      // The item is started, then paused again while Paused or AniPaused holds, so it waits at its
      // position.
      if (!Running()) item_->Pause();
      // A start position of 0 is not applied because it matches the new item's start.
      if (startPosition_ >= 1) item_->SetPosition(startPosition_);
      return;
    case kPlayFadeIn:
      // A paused control gets no fade now; ApplyRunning starts it when the control runs again.
      if (item_ && Running()) StartFade(true, Mapped());
      return;
    case kPlayFadeOut:
      if (!item_) {
        // Fading out with nothing playing removes the control at once.
        Scrap();
        return;
      }
      StartFade(false, kSilentVolume);
      startPosition_ = 0;
      return;
    default:
      return;
  }
}

// SetPlayState(kPlayFadeIn) creates the item when needed and may start a fade, which is dropped in
// favour of the choice below.
void TKovaVideo::StartPlayback() {
  startPosition_ = 0;
  paused_ = false;
  SetPlayState(kPlayFadeIn);
  if (!item_) return;
  fade_.reset();
  // With no delay, the movie starts at full volume from 0. With a delay, it starts silent and
  // paused, and the fade brings it in.
  if (delay_ <= 0) {
    item_->SetVolume(Mapped());
    item_->SetPosition(0);
    if (item_->IsPaused()) item_->Play();
  } else {
    item_->Pause();
    item_->SetVolume(kSilentVolume);
    item_->SetPosition(0);
    StartFade(true, Mapped());
  }
}

void TKovaVideo::ApplyRunning() {
  if (!item_) return;
  if (!Running())
    item_->Pause();
  else if (playState_ == kPlayFadeIn)
    StartFade(true, Mapped());
  else
    item_->Play();
}

// Only the old item is dropped; the new file is opened by the next play state.
void TKovaVideo::SetSource(const std::string& name) {
  if (name == source_) return;
  fade_.reset();
  FreeItem();
  source_ = name;
  playState_ = kPlayStopped;
  paused_ = false;
  startPosition_ = 0;
}

// Without an item, only the flag changes, and the next CreateItem uses it.
void TKovaVideo::SetOverlay(bool on) {
  if (on == overlay_) return;
  if (!item_) {
    overlay_ = on;
    return;
  }
  // The movie goes on in the other mode at the same position.
  const int32_t position = item_->GetPosition();
  // Stopping frees the item and clears startPosition_, so the position is stored after it and the
  // new item is seeked to it.
  SetPlayState(kPlayStopped);
  overlay_ = on;
  startPosition_ = position;
  SetPlayState(kPlayNow);
}

// d is the movie's screen rectangle at the current zoom, and c is d clipped by the parent and the
// control's own clip. s maps what was clipped back to source pixels. For example, with w = 320 and
// zoomX_ = 512, d is 640 wide; a 100-pixel cut on the left gives s.left = 100 * 256 / 512 = 50.
void TKovaVideo::UpdateOverlay() {
  if (!item_ || !overlay_) return;
  const int64_t w = item_->SourceWidth(), h = item_->SourceHeight();
  const Rect d{ScreenLeft(), ScreenTop(), Sat32(ScreenLeft() + w * zoomX_ / kFullZoom),
               Sat32(ScreenTop() + h * zoomY_ / kFullZoom)};
  Rect c = d;
  if (Parent()) Parent()->ClipChildRect(c);
  if (const Rect own = ClipRect(); !own.Empty()) c = c.Intersect(own);
  const Rect s{Sat32(int64_t{c.left - d.left} * kFullZoom / zoomX_),
               Sat32(int64_t{c.top - d.top} * kFullZoom / zoomY_),
               Sat32(w - int64_t{d.right - c.right} * kFullZoom / zoomX_),
               Sat32(h - int64_t{d.bottom - c.bottom} * kFullZoom / zoomY_)};
  // A hidden control, or one in a cabinet, hides its overlay.
  const bool showing = IsVisible() && !IsInCabinet();
  if (!s.Empty() && !c.Empty() && showing) {
    // The item is touched only when visibility or a rectangle changed; both the old and the new
    // area are invalidated.
    if (!item_->GetVisible() || item_->DestRect() != c || item_->SourceRect() != s) {
      InvalidateRect(item_->DestRect());
      item_->SetRect(s, c);
      item_->SetVisible(true);
      InvalidateRect(c);
    }
  } else if (item_->GetVisible()) {
    item_->SetVisible(false);
    InvalidateRect(item_->DestRect());
  }
}

// Returns true when the base Update does, when a finished movie without repeat has AutoScrap, and
// when a fade-out ends; otherwise it returns false.
bool TKovaVideo::Update() {
  if (TKovaControl::Update()) return true;
  if (sizeDirty_) UpdateSize();
  if (item_) {
    item_->Pump();
    if (SceneServices* s = owner_ ? owner_->Services() : nullptr; s && s->traceNote)
      for (const std::string& line : item_->TakeLog()) s->traceNote("Movie " + line);
    // Decision: the overlay follows every move of the control and its parents, checked once a
    // frame, not only after the control's own position properties change.
    if (overlay_) UpdateOverlay();
    const int32_t now = GameClock();
    // Strictly more than 32 ms must pass, so with the last check at 0, a frame at 32 does not
    // check and one at 33 does. Pictures that arrive between checks cause one repaint.
    if (now - lastPaintCheck_ > kPaintCheckMs) {
      lastPaintCheck_ = now;
      if (item_->NeedPaint()) {
        pictureWaiting_ = true;
        if (overlay_ && item_->GetVisible())
          InvalidateRect(item_->DestRect());
        else
          Invalidate();
      }
    }
    // The end event is posted on each Update in which the item reports an end, but only while
    // repeat is off.
    if (item_->IsEnd() && !repeat_) {
      if (autoScrap_) return true;
      if (!onPlayEnd_.empty() && owner_) owner_->Events().Post(Id(), onPlayEnd_, {}, static_cast<uint8_t>(PR_ONPLAYEND));
    }
  }
  // Finishing a fade-in only drops the mixer; finishing a fade-out also ends the control.
  if (fade_ && fade_->Step(GameClock())) {
    const bool out = !fade_->FadeIn();
    fade_.reset();
    if (out) {
      Invalidate();
      return true;
    }
  }
  return false;
}

// The copy covers the smaller of the two sizes, 4 bytes per pixel. A picture with a different
// depth is skipped, but it still counts as taken.
void TKovaVideo::Draw(TCustomDIBX& target) {
  // Decision: a movie shown as a picture always draws FrameSurface (its last picture stays
  // when something else redraws its area) and copies only pictures that are new.
  if (!overlay_ && item_ && frame_ && pictureWaiting_) {
    pictureWaiting_ = false;
    const TDIBSurface& picture = item_->Picture();
    if (picture.BitCount() == kScreenBits && frame_->BitCount() == kScreenBits) {
      const int32_t rows = std::min(picture.Height(), frame_->Height());
      const size_t bytes = static_cast<size_t>(std::min(picture.Width(), frame_->Width())) * 4;
      for (int32_t y = 0; y < rows; ++y)
        std::memcpy(frame_->Row(y), picture.ScanLine(y), bytes);
    }
  }
  TKovaCustomImage::Draw(target);
}

// Without an item, the length is read from the file through the managers, and it is 0 when the
// file is missing.
int32_t TKovaVideo::Length() const {
  if (item_) return item_->GetLength();
  SceneServices* s = owner_ ? owner_->Services() : nullptr;
  MediaManagers* m = Managers();
  if (!m || !s || !s->files || !s->files->FileExists(source_)) return 0;
  return m->VideoLengthOf(source_);
}

PropValue TKovaVideo::GetProp(int code) {
  switch (code) {
    case PR_SOURCE:
      return PropValue::Str(source_);
    case PR_REPEAT:
      return PropValue::Bool(repeat_);
    case PR_PAUSED:
      return PropValue::Bool(paused_);
    case PR_VOLUME:
      return PropValue::Int(volume_);
    case PR_BALANCE:
      return PropValue::Int(balance_);
    case PR_DELAY:
      return PropValue::Int(delay_);
    case PR_INDEX:
      return PropValue::Int(item_ ? item_->GetPosition() : 0);
    case PR_COUNT:
      return PropValue::Int(Length());
    case PR_PLAYING: {
      if (IsPaused()) return PropValue::Bool(false);
      if (repeat_) return PropValue::Bool(true);
      const int32_t position = item_ ? item_->GetPosition() : 0;
      // For example, with a length of 1000 the movie counts as playing up to position 998.
      return PropValue::Bool(position < Length() - 1);
    }
    case PR_AUTOSCRAP:
      return PropValue::Bool(autoScrap_);
    case PR_ONPLAYEND:
      return PropValue::Str(onPlayEnd_);
    case PR_ONIDLE:
      return PropValue::Str(onIdle_);
    case PR_REWINDONLOAD:
      return PropValue::Bool(rewindOnLoad_);
    case PR_MUTEONLOAD:
      return PropValue::Bool(muteOnLoad_);
    case PR_OVERLAY:
      return PropValue::Bool(overlay_);
    default:
      return TKovaCustomImage::GetProp(code);
  }
}

void TKovaVideo::SetProp(int code, const PropValue& v) {
  switch (code) {
    case PR_SOURCE:
      SetSource(v.s);
      break;
    case PR_REPEAT:
      repeat_ = v.b;
      if (item_) {
        item_->SetAutoRepeat(repeat_);
        // Turning repeat on at the last position rewinds to 0, so the movie goes on.
        if (repeat_ && !IsPaused() && item_->GetPosition() >= item_->GetLength() - 1) item_->SetPosition(0);
      }
      break;
    case PR_PAUSED: {
      // ApplyRunning runs only when the change actually starts or stops the movie.
      const bool running = Running();
      paused_ = v.b;
      if (Running() != running) ApplyRunning();
      break;
    }
    case PR_ANIPAUSED: {
      const bool running = Running();
      TKovaCustomImage::SetProp(code, v);
      if (Running() != running) ApplyRunning();
      break;
    }
    case PR_VOLUME:
      if (v.i != volume_) {
        volume_ = v.i;
        if (item_) item_->SetVolume(Mapped());
        // A running fade-in now aims at the new volume; a fade-out keeps aiming at silence.
        if (fade_ && fade_->FadeIn()) fade_->SetTarget(Mapped());
      }
      break;
    case PR_BALANCE: {
      const int32_t b = std::clamp(v.i, -10000, 10000);
      if (b != balance_) {
        balance_ = b;
        if (item_) item_->SetPan(balance_);
      }
      break;
    }
    case PR_DELAY:
      delay_ = v.i;
      break;
    case PR_INDEX:
      // Kept as the start position, so it also applies to an item created later.
      startPosition_ = v.i;
      if (item_) item_->SetPosition(v.i);
      break;
    case PR_AUTOSCRAP:
      autoScrap_ = v.b;
      break;
    case PR_ONPLAYEND:
      onPlayEnd_ = v.s;
      break;
    case PR_ONIDLE:
      onIdle_ = v.s;
      break;
    case PR_REWINDONLOAD:
      rewindOnLoad_ = v.b;
      break;
    case PR_MUTEONLOAD:
      muteOnLoad_ = v.b;
      break;
    case PR_OVERLAY:
      SetOverlay(v.b);
      break;
    case PR_ZOOMX:
    case PR_ZOOMY:
      TKovaCustomImage::SetProp(code, v);
      if (sizeDirty_) UpdateSize();
      if (overlay_)
        UpdateOverlay();
      else
        Invalidate();
      break;
    default:
      TKovaCustomImage::SetProp(code, v);
  }
}

// The field order must match LoadFromStream. The position is the item's live one, or 0 without an
// item.
void TKovaVideo::SaveToStream(ByteWriter& w) const {
  TKovaCustomImage::SaveToStream(w);
  WriteSceneString(w, source_);
  w.U8(repeat_);
  w.U8(autoScrap_);
  w.U8(paused_);
  w.I32(volume_);
  w.I32(balance_);
  w.I32(delay_);
  w.I32(item_ ? item_->GetPosition() : 0);
  w.U8(playState_);
  WriteSceneString(w, onPlayEnd_);
  WriteSceneString(w, onIdle_);
  w.U8(rewindOnLoad_);
  w.U8(overlay_);
  w.U8(muteOnLoad_);
}

void TKovaVideo::LoadFromStream(ByteReader& r, int version, int depth) {
  TKovaCustomImage::LoadFromStream(r, version, depth);
  const std::string source = ReadSceneString(r);
  const bool repeat = r.U8() != 0, autoScrap = r.U8() != 0, paused = r.U8() != 0;
  int32_t volume = r.I32();
  const int32_t balance = std::clamp(r.I32(), -10000, 10000);
  const int32_t delay = r.I32();
  const int32_t position = r.I32();
  const uint8_t state = r.U8();
  std::string onPlayEnd = ReadSceneString(r);
  std::string onIdle = ReadSceneString(r);
  // The rewind byte exists only after version 107 and the mute byte only after 128. Records older
  // than 112 have no overlay byte and load as overlays.
  const bool rewind = version > 107 && r.U8() != 0;
  const bool overlay = version >= 112 ? r.U8() != 0 : true;
  const bool mute = version > 128 && r.U8() != 0;
  if (mute) volume = 0;
  // Everything is read before anything changes: a cut record leaves the movie as it was.
  repeat_ = repeat;
  autoScrap_ = autoScrap;
  volume_ = volume;
  balance_ = balance;
  onPlayEnd_ = std::move(onPlayEnd);
  onIdle_ = std::move(onIdle);
  rewindOnLoad_ = rewind;
  muteOnLoad_ = mute;
  // SetSource resets the play state, Paused and the start position, so those are set after it.
  SetSource(source);
  overlay_ = overlay;
  startPosition_ = rewind ? 0 : position;
  paused_ = paused;
  // A saved fade-out first plays the movie, so the fade below has an item to fade.
  if (state == kPlayFadeOut) SetPlayState(kPlayNow);
  // The delay is set just before the final SetPlayState, whose fade uses it.
  delay_ = delay;
  SetPlayState(state);
}

void RegisterMovieControl(ControlTypes& types) {
  ControlType movie = CatalogueType(LT_VIDEO, CreatingCommand("Movie"), MakerFor<TKovaVideo>());
  // After its properties a movie starts: fading in when it has a delay.
  movie.created = [](TKovaObject& obj) {
    // A nonzero Delay makes a new movie fade in; otherwise it plays at once.
    obj.SetPlayState(obj.GetProp(PR_DELAY).i != 0 ? TKovaObject::kPlayFadeIn : TKovaObject::kPlayNow);
  };
  types.Add(std::move(movie));
}

}  // namespace kova
