#include "scene/tile.h"

#include <algorithm>

#include "common/error.h"
#include "gfx/dibx.h"
#include "scene/scene.h"
#include "scene/services.h"

namespace kova {
namespace {

// The distance from one tile's start to the next along one axis, in picture pixels.
// Distances below 1 or below half the picture make the tiles touch; from half the picture up,
// the distance is the step itself: below the picture size the tiles overlap (later ones drawn
// over earlier ones), above it the space between them stays empty.
int64_t TileStep(int32_t distance, int32_t size) {
  if (distance < 1 || int64_t{distance} * 2 < size) return size;
  return distance;
}

// Where the pattern starts inside the step: ScrollX mod step, counted upwards from the step
// for negative scrolls (ScrollX -5 over 32 pixels starts 27 pixels in).
int64_t PatternShift(int32_t scroll, int64_t step) {
  return ((int64_t{scroll} % step) + step) % step;
}

}  // namespace

TKovaTile::~TKovaTile() = default;

void TKovaTile::SetSource(const std::string& name) {
  if (name == source_) return;
  source_ = name;
  Invalidate();
  index_ = -1;
  frameTime_ = 0;
  list_.Clear();
  TVellCollection* cache = owner_ && owner_->Services() ? owner_->Services()->pictures : nullptr;
  if (IsPictureFile(name) && cache) list_.Load(&list_, *cache, name, false);
  list_.SetBrightness(brightness_);
  list_.SetIndex(0);
  if (!list_.Empty()) SetIndex(0);
}

bool TKovaTile::Update() {
  if (motion_) return TKovaControl::Update();
  if (!FrameValid() || !IsVisible() || paused_ || AniPaused() || !owner_) return false;
  // The list keeps the time; the tile shows what it reaches.
  if (list_.Advance(owner_->FrameDelta())) {
    index_ = list_.Index();
    Invalidate();
  }
  frameTime_ = static_cast<int32_t>(std::clamp<int64_t>(list_.MsLeft(), INT32_MIN, INT32_MAX));
  return false;
}

void TKovaTile::Draw(TCustomDIBX& target) {
  DrawTiles(target);
  DrawChildren(target);
}

void TKovaTile::DrawTiles(TCustomDIBX& target) {
  const Shown s = ShownPicture();
  if (!s.surface || s.surface->IsEmpty() || alpha_ <= 0 || alpha_ >= 512 || width_ <= 0 ||
      height_ <= 0 || zoomX_ <= 0 || zoomY_ <= 0)
    return;
  const TDIBX& src = *s.surface;
  const Rect sr = src.Bounds();
  const Rect area = ScreenRect().Intersect(target.ClipArea());
  if (area.Empty()) return;
  const bool useKey = !s.mask && s.key >= 0;
  const int64_t stepX = TileStep(distanceX_, sr.Width()), stepY = TileStep(distanceY_, sr.Height());
  const int32_t left = ScreenLeft(), top = ScreenTop();
  // Unzoomed tiles are copied one repetition at a time with the plain copy (whole rows at once,
  // faster than a wrap-around fill that looks up every pixel); zoomed ones are stretched.
  const bool plain = zoomX_ == 256 && zoomY_ == 256;
  // On the screen, in 64 bits: steps, shifts and tile sizes scaled by the zoom.
  const int64_t screenStepX = std::max<int64_t>(1, stepX * zoomX_ / 256);
  const int64_t screenStepY = std::max<int64_t>(1, stepY * zoomY_ / 256);
  const int64_t tileW = std::max<int64_t>(1, int64_t{sr.Width()} * zoomX_ / 256);
  const int64_t tileH = std::max<int64_t>(1, int64_t{sr.Height()} * zoomY_ / 256);
  const int64_t x0 = left - PatternShift(scrollX_, stepX) * zoomX_ / 256;
  const int64_t y0 = top - PatternShift(scrollY_, stepY) * zoomY_ / 256;
  // Only the tiles that reach the area are visited.
  const auto firstAt = [](int64_t origin, int64_t step, int64_t size, int64_t from) {
    const int64_t k = (from - size - origin) / step;
    return origin + std::max<int64_t>(0, k) * step;
  };
  const Rect saved = target.UpdateRect();
  const bool hadUpdate = target.UpdateActive();
  target.SetUpdateRect(area);
  for (int64_t y = firstAt(y0, screenStepY, tileH, area.top); y < area.bottom; y += screenStepY) {
    if (y + tileH <= area.top) continue;
    for (int64_t x = firstAt(x0, screenStepX, tileW, area.left); x < area.right; x += screenStepX) {
      if (x + tileW <= area.left) continue;
      const auto xi = static_cast<int32_t>(x), yi = static_cast<int32_t>(y);
      if (plain)
        target.DrawBlend(xi, yi, sr, src, alpha_, s.mask, flipV_, flipH_, useKey);
      else
        target.StretchDraw(
            {xi, yi, static_cast<int32_t>(x + tileW), static_cast<int32_t>(y + tileH)}, src, alpha_,
            sr, flipV_, flipH_, useKey, s.mask);
    }
  }
  if (hadUpdate)
    target.SetUpdateRect(saved);
  else
    target.ClearUpdate();
}

PropValue TKovaTile::GetProp(int code) {
  switch (code) {
    case PR_SOURCE:
      return PropValue::Str(source_);
    case PR_SCROLLX:
      return PropValue::Int(scrollX_);
    case PR_SCROLLY:
      return PropValue::Int(scrollY_);
    case PR_DISTANCEX:
      return PropValue::Int(distanceX_);
    case PR_DISTANCEY:
      return PropValue::Int(distanceY_);
    case PR_ONIDLE:
      return PropValue::Str(onIdle_);
    case PR_REPEAT:
      return PropValue::Bool(true);
    case PR_PLAYING:
      return PropValue::Bool(!paused_ && !AniPaused() && FrameValid());
    default:
      return TKovaCustomImages::GetProp(code);
  }
}

void TKovaTile::SetProp(int code, const PropValue& v) {
  const auto change = [this](int32_t& field, int32_t value) {
    if (field == value) return;
    field = value;
    Invalidate();
  };
  switch (code) {
    case PR_SOURCE:
      SetSource(v.s);
      break;
    case PR_SCROLLX:
      change(scrollX_, v.i);
      break;
    case PR_SCROLLY:
      change(scrollY_, v.i);
      break;
    case PR_DISTANCEX:
      change(distanceX_, v.i);
      break;
    case PR_DISTANCEY:
      change(distanceY_, v.i);
      break;
    case PR_ONIDLE:
      onIdle_ = v.s;
      break;
    case PR_REPEAT:
      break;  // tiles always repeat
    case PR_INDEX:
      list_.SetIndex(v.i);
      TKovaCustomImages::SetProp(code, v);
      break;
    default:
      TKovaCustomImages::SetProp(code, v);
  }
}

void TKovaTile::SaveToStream(ByteWriter& w) const {
  TKovaCustomImages::SaveToStream(w);
  w.I32(scrollX_);
  w.I32(scrollY_);
  WriteSceneString(w, source_);
  WriteSceneString(w, onIdle_);
  w.I32(distanceX_);
  w.I32(distanceY_);
}

void TKovaTile::LoadFromStream(ByteReader& r, int version, int depth) {
  TKovaCustomImages::LoadFromStream(r, version, depth);
  scrollX_ = r.I32();
  scrollY_ = r.I32();
  std::string source = ReadSceneString(r);
  try {
    SetSource(source);
  } catch (const Error&) {
    source_ = std::move(source);
  }
  onIdle_ = ReadSceneString(r);
  distanceX_ = r.I32();
  distanceY_ = r.I32();
  RestoreLoadedFrame();
  list_.SetIndex(loadedIndex_, loadedFrameTime_);
}

}  // namespace kova
