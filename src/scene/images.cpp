#include "scene/images.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/cp932.h"
#include "common/error.h"
#include "common/saturate.h"
#include "expr/value.h"
#include "gfx/dibx.h"
#include "gfx/vell_collection.h"
#include "scene/box.h"
#include "scene/scene.h"
#include "scene/services.h"

namespace kova {
namespace {

// An empty expression as saves store it: no operations.
const Bytes kEmptyExpr = {0, 0, 0, 0};

}  // namespace

bool IsPictureFile(const std::string& name) {
  return name.size() >= 4 && cp932::EqualNoCase(name.substr(name.size() - 4), ".vel");
}

// ---------------------------------------------------------------------------------------------
// TKovaCustomImage

int32_t TKovaCustomImage::SurfaceWidth() const {
  const Shown s = ShownPicture();
  return s.surface ? s.surface->Width() : 0;
}

int32_t TKovaCustomImage::SurfaceHeight() const {
  const Shown s = ShownPicture();
  return s.surface ? s.surface->Height() : 0;
}

void TKovaCustomImage::SetExternalFrame(const TVellItemFrame* frame) {
  if (frame == external_) return;
  Invalidate();
  external_ = frame;
  sizeDirty_ = true;
  UpdateSize();
  Invalidate();
}

TKovaCustomImage::Shown TKovaCustomImage::ExternalPicture() const {
  if (!external_ || !external_->image) return {};
  return {external_->image.get(), external_->mask.get(), external_->transparentColor};
}

void TKovaCustomImage::MotionTaken() {
  SetExternalFrame(nullptr);
}

const TDIBX* TKovaImage::HitMask() const {
  return external_ ? external_->mask.get() : nullptr;
}

void TKovaCustomImage::UpdateSize() {
  sizeDirty_ = false;
  if (!IsAutoSized()) return;
  const int32_t w = Sat32(int64_t{SurfaceWidth()} * zoomX_ / 256);
  const int32_t h = Sat32(int64_t{SurfaceHeight()} * zoomY_ / 256);
  if (w == width_ && h == height_) return;
  Invalidate();
  width_ = w;
  height_ = h;
  Invalidate();
}

void TKovaCustomImage::SetZoom(bool vertical, int32_t z) {
  // Zoom below 1 would make the picture vanish and divide by zero in the hit test.
  z = std::max(z, 1);
  int32_t& field = vertical ? zoomY_ : zoomX_;
  if (z == field) return;
  Invalidate();
  field = z;
  sizeDirty_ = true;
  for (TKovaControl* c : Children())
    if (auto* p = dynamic_cast<TKovaCustomImage*>(c); p && p->GetProp(PR_POSZOOMED).b)
      p->sizeDirty_ = true;
  Invalidate();
}

Point TKovaCustomImage::AnchorOffset() const {
  const auto along = [](int64_t size, int64_t off, int64_t zoom, bool flip) {
    const int64_t z = zoom == 256 ? off : off * zoom / 256;
    return Sat32(flip ? size - z - 1 : z);
  };
  return {along(width_, offsetX_, zoomX_, flipH_), along(height_, offsetY_, zoomY_, flipV_)};
}

namespace {
// Turns v by angle/256 of a full turn the way DrawRotate turns its source.
std::pair<double, double> Turn(double x, double y, int32_t angle) {
  const double th = (angle & 255) * 2 * std::numbers::pi / 256;
  return {x * std::cos(th) - y * std::sin(th), x * std::sin(th) + y * std::cos(th)};
}
}  // namespace

void TKovaCustomImage::Invalidate() {
  if (angle_ == 0) {
    TKovaControl::Invalidate();
    return;
  }
  // A turned picture reaches beyond its rectangle: the box around its turned corners.
  const Point a = AnchorOffset();
  const double ax = static_cast<double>(ScreenLeft()) + a.x;
  const double ay = static_cast<double>(ScreenTop()) + a.y;
  // In doubles: the anchor may be any int32, whose negation need not fit.
  const double w = width_, h = height_, px = a.x, py = a.y;
  double minX = ax, maxX = ax, minY = ay, maxY = ay;
  for (const auto& [x, y] : {std::pair<double, double>{-px, -py},
                             {w - px, -py},
                             {-px, h - py},
                             {w - px, h - py}}) {
    const auto [rx, ry] = Turn(x, y, angle_);
    minX = std::min(minX, ax + rx);
    maxX = std::max(maxX, ax + rx);
    minY = std::min(minY, ay + ry);
    maxY = std::max(maxY, ay + ry);
  }
  const auto clamp = [](double v) { return Sat32(static_cast<int64_t>(std::clamp(v, -2e9, 2e9))); };
  InvalidateRect({clamp(std::floor(minX) - 1), clamp(std::floor(minY) - 1),
                  clamp(std::ceil(maxX) + 2), clamp(std::ceil(maxY) + 2)});
}

void TKovaCustomImage::Draw(TCustomDIBX& target) {
  DrawPicture(target);
  DrawChildren(target);
}

void TKovaCustomImage::DrawPicture(TCustomDIBX& target) {
  const Shown s = ShownPicture();
  if (!s.surface || s.surface->IsEmpty() || alpha_ < 1 || alpha_ >= 512 || width_ < 1 ||
      height_ < 1)
    return;
  const TDIBX& src = *s.surface;
  const bool useKey = !s.mask && s.key >= 0;
  const Rect sr = src.Bounds();
  const int32_t left = ScreenLeft(), top = ScreenTop();
  if (angle_ != 0) {
    // Positive angles turn clockwise on the screen (y grows downwards), as DrawRotate turns:
    // 256 units make a full turn. The anchor (OffsetX, OffsetY of the picture, mirrored by the
    // flips inside DrawRotate) stays on the anchor's screen point.
    const Point a = AnchorOffset();
    target.DrawRotate(left + a.x, top + a.y, alpha_, flipV_, flipH_, useKey, angle_ & 255, offsetY_,
                      offsetX_, sr, src, zoomY_, zoomX_, s.mask);
    return;
  }
  if (sr.Width() != width_ || sr.Height() != height_) {
    target.StretchDraw(ScreenRect(), src, alpha_, sr, flipV_, flipH_, useKey, s.mask);
    return;
  }
  // List A of the frame names the parts that hold pixels; list B is not used for drawing. A
  // wave-distorted target gets the whole picture, since its rows move apart.
  const std::vector<Rect>& parts = src.RectsA();
  if (parts.empty() || target.Target() != nullptr) {
    target.DrawBlend(left, top, sr, src, alpha_, s.mask, flipV_, flipH_, useKey);
    return;
  }
  for (const Rect& part : parts) {
    const Rect c = part.Intersect(sr);
    if (c.Empty()) continue;
    const int32_t x = left + (flipH_ ? sr.right - c.right : c.left);
    const int32_t y = top + (flipV_ ? sr.bottom - c.bottom : c.top);
    target.DrawBlend(x, y, c, src, alpha_, s.mask, flipV_, flipH_, useKey);
  }
}

bool TKovaCustomImage::HitsOwnArea(Point p) const {
  const int32_t left = ScreenLeft(), top = ScreenTop();
  int64_t x = p.x, y = p.y;
  if (angle_ != 0) {
    const Point a = AnchorOffset();
    const int64_t ax = int64_t{left} + a.x, ay = int64_t{top} + a.y;
    // Back by the picture's angle around the anchor, to whole pixels.
    const auto [rx, ry] = Turn(double(x - ax), double(y - ay), -angle_);
    x = ax + std::llround(rx);
    y = ay + std::llround(ry);
    const Rect r = ScreenRect();
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return false;
  }
  if (!captureMask_) return true;
  const TDIBX* m = HitMask();
  if (!m) return true;
  int64_t mx = (x - left) * 256 / zoomX_, my = (y - top) * 256 / zoomY_;
  if (flipH_) mx = m->Width() - 1 - mx;
  if (flipV_) my = m->Height() - 1 - my;
  // Hardened: a point outside the mask (a picture sized apart from its frame) is no hit,
  // since reading there would leave the mask.
  if (mx < 0 || my < 0 || mx >= m->Width() || my >= m->Height()) return false;
  return m->GetPixel(static_cast<int32_t>(mx), static_cast<int32_t>(my)) > 127;
}

PropValue TKovaCustomImage::GetProp(int code) {
  switch (code) {
    case PR_ALPHA:
      return PropValue::Int(alpha_);
    case PR_ZOOMX:
      return PropValue::Int(zoomX_);
    case PR_ZOOMY:
      return PropValue::Int(zoomY_);
    case PR_ANGLE:
      return PropValue::Int(angle_);
    case PR_FLIPH:
      return PropValue::Bool(flipH_);
    case PR_FLIPV:
      return PropValue::Bool(flipV_);
    case PR_CAPTUREMASK:
      return PropValue::Bool(captureMask_);
    case PR_ORIGWIDTH:
      return PropValue::Int(SurfaceWidth());
    case PR_ORIGHEIGHT:
      return PropValue::Int(SurfaceHeight());
    default:
      return TKovaControl::GetProp(code);
  }
}

void TKovaCustomImage::SetProp(int code, const PropValue& v) {
  const auto change = [this](auto& field, auto value) {
    if (field == value) return;
    Invalidate();
    field = value;
    Invalidate();
  };
  switch (code) {
    case PR_ALPHA:
      change(alpha_, v.i);
      break;
    case PR_ZOOMX:
      SetZoom(false, v.i);
      break;
    case PR_ZOOMY:
      SetZoom(true, v.i);
      break;
    case PR_ANGLE:
      change(angle_, v.i);
      break;
    case PR_FLIPH:
      change(flipH_, v.b);
      break;
    case PR_FLIPV:
      change(flipV_, v.b);
      break;
    case PR_CAPTUREMASK:
      captureMask_ = v.b;
      break;
    case PR_POSZOOMED:
      TKovaControl::SetProp(code, v);
      sizeDirty_ = true;
      break;
    case PR_LEFT:
      // The position may depend on the size (flips, zoomed children): settle it first.
      if (sizeDirty_) UpdateSize();
      TKovaControl::SetProp(code, v);
      break;
    case PR_ORIGWIDTH:
    case PR_ORIGHEIGHT:
      break;  // the picture decides
    default:
      TKovaControl::SetProp(code, v);
  }
}

void TKovaCustomImage::SaveToStream(ByteWriter& w) const {
  TKovaControl::SaveToStream(w);
  w.I32(alpha_);
  w.I32(zoomX_);
  w.I32(angle_);
  w.U8(flipH_);
  w.U8(flipV_);
  w.U8(captureMask_);
  w.I32(zoomY_);
}

void TKovaCustomImage::LoadFromStream(ByteReader& r, int version, int depth) {
  TKovaControl::LoadFromStream(r, version, depth);
  alpha_ = r.I32();
  // Hardened: loaded zooms below 1 are stored as 1, as the setter does, so no damaged save
  // divides by zero.
  zoomX_ = std::max(r.I32(), 1);
  angle_ = r.I32();
  flipH_ = r.U8() != 0;
  flipV_ = r.U8() != 0;
  captureMask_ = r.U8() != 0;
  zoomY_ = version > 103 ? std::max(r.I32(), 1) : zoomX_;
}

// ---------------------------------------------------------------------------------------------
// TKovaCustomImages

bool TKovaCustomImages::FrameValid() const {
  const TKovaImageList* l = ShownList();
  return l && index_ >= 0 && index_ < l->Count();
}

TKovaCustomImage::Shown TKovaCustomImages::ShownPicture() const {
  if (external_) return ExternalPicture();
  if (!FrameValid()) return {};
  TKovaImageList& l = *ShownList();
  return {&l.Surface(index_), l.Mask(index_), l.Key(index_)};
}

const TDIBX* TKovaCustomImages::HitMask() const {
  if (external_) return external_->mask.get();
  return FrameValid() ? ShownList()->CachedMask(index_) : nullptr;
}

int32_t TKovaCustomImages::LastFrameWaitValue() const {
  if (lastFrameWait_.Empty() || !owner_ || !owner_->Services()) return 0;
  const auto& eval = owner_->Services()->evaluate;
  if (!eval) return 0;
  const TCustomParam* v = eval(lastFrameWait_);
  return v ? v->AsInt() : 0;
}

void TKovaCustomImages::SetIndex(int32_t i) {
  if (motion_) {
    motion_->SetElapsed(FilmMsOfFrame(i));
    return;
  }
  if (FrameValid())
    Invalidate();
  else
    frameTime_ = 0;
  index_ = i;
  if (!FrameValid()) return;
  TKovaImageList& l = *ShownList();
  int64_t t = int64_t{frameTime_} + l.Delay(i);
  if (i == l.Count() - 1 && l.Count() > 1) t += LastFrameWaitValue();
  frameTime_ = Sat32(t);
  if (IsAutoSized()) UpdateSize();
  Invalidate();
}

bool TKovaCustomImages::Update() {
  if (sizeDirty_) UpdateSize();
  if (motion_) return TKovaControl::Update();
  if (!FrameValid() || !IsVisible() || paused_ || AniPaused() || !owner_) return false;
  if (frameTime_ > 0) frameTime_ = Sat32(int64_t{frameTime_} - std::max(owner_->FrameDelta(), 0));
  const int count = ShownList()->Count();
  // Hardened: one update moves at most once through the frames, so frames of 1 ms after a long
  // pause cannot keep the update busy.
  for (int steps = 0; frameTime_ < 1 && steps < count; ++steps) {
    if (index_ < count - 1) {
      // Two-frame pictures do not carry an overshoot into the next frame.
      if (count <= 2) frameTime_ = 0;
      SetIndex(index_ + 1);
    } else if (RepeatsFrames()) {
      frameTime_ = 0;
      SetIndex(0);
    } else {
      return LastFrameEnded();
    }
    if (!FrameValid()) break;  // the list changed under the animation
  }
  return false;
}

PropValue TKovaCustomImages::GetProp(int code) {
  switch (code) {
    case PR_BRIGHTNESS:
      return PropValue::Int(brightness_);
    case PR_PAUSED:
      return PropValue::Bool(paused_);
    case PR_INDEX:
      return PropValue::Int(motion_ ? motion_->Film().CurrentFrame() : index_);
    case PR_COUNT:
      if (motion_) return PropValue::Int(motion_->Film().TotalFrames());
      return PropValue::Int(ShownList() ? ShownList()->Count() : 0);
    case PR_PLAYING:
      if (paused_ || AniPaused()) return PropValue::Bool(false);
      if (motion_) return PropValue::Bool(!motion_->Finished());
      return PropValue::Bool(
          FrameValid() &&
          (RepeatsFrames() || index_ < ShownList()->Count() - 1 || frameTime_ >= 1));
    default:
      return TKovaCustomImage::GetProp(code);
  }
}

void TKovaCustomImages::SetProp(int code, const PropValue& v) {
  switch (code) {
    case PR_BRIGHTNESS: {
      const int32_t b = std::clamp(v.i, -kMaxBrightness, kMaxBrightness);
      if (b == brightness_) break;
      brightness_ = b;
      ApplyBrightness();
      Invalidate();
      break;
    }
    case PR_PAUSED:
      paused_ = v.b;
      frameTime_ = 0;
      break;
    case PR_VISIBLE:
      TKovaCustomImage::SetProp(code, v);
      frameTime_ = 0;
      break;
    case PR_INDEX:
      SetIndex(v.i);
      break;
    case PR_COUNT:
    case PR_PLAYING:
      break;
    default:
      TKovaCustomImage::SetProp(code, v);
  }
}

void TKovaCustomImages::SaveToStream(ByteWriter& w) const {
  TKovaCustomImage::SaveToStream(w);
  w.I32(frameTime_);
  w.I32(motion_ ? motion_->Film().CurrentFrame() : index_);
  w.I32(brightness_);
  w.U8(paused_);
  const auto e = lastFrameWait_.Stored();
  w.Raw(e.empty() ? std::span<const uint8_t>(kEmptyExpr) : e);
}

void TKovaCustomImages::LoadFromStream(ByteReader& r, int version, int depth) {
  TKovaCustomImage::LoadFromStream(r, version, depth);
  loadedFrameTime_ = r.I32();
  loadedIndex_ = r.I32();
  // Hardened: a saved brightness beyond one full grey step is clamped like a set one.
  brightness_ = std::clamp(r.I32(), -kMaxBrightness, kMaxBrightness);
  paused_ = r.U8() != 0;
  lastFrameWait_ = ReadPageExpr(r);
  index_ = -1;
  frameTime_ = 0;
}

// ---------------------------------------------------------------------------------------------
// TKovaImages

TKovaImages::~TKovaImages() = default;

TKovaImageList* TKovaImages::ShownList() const {
  return &lists_[Slot(shown_)];
}

void TKovaImages::ApplyBrightness() {
  for (TKovaImageList& l : lists_)
    l.SetBrightness(brightness_);
}

void TKovaImages::SetStateSource(int state, const std::string& name) {
  const size_t s = Slot(state);
  if (name == sources_[s]) return;
  sources_[s] = name;
  const bool keep = KeepsIndex(state);
  if (!keep) {
    Invalidate();
    index_ = -1;
    frameTime_ = 0;
  }
  lists_[s].Clear();
  if (keep)
    StateSourceChanged(state, name);
  else
    DiscardMotion();
  if (IsPictureFile(name)) {
    TVellCollection* cache = owner_ && owner_->Services() ? owner_->Services()->pictures : nullptr;
    if (cache) lists_[s].Load(&lists_[s], *cache, name, false);
    lists_[s].SetBrightness(brightness_);
  } else if (IsMotionFile(name)) {
    if (!keep) {
      StartMotion(name);
      if (motion_ && owner_) {
        // Shown once so the control takes its first position, then back to the start.
        motion_->Advance(*this, 0, repeat_);
        motion_->Restart();
      }
    }
  }
  if (keep) return;
  if (lists_[s].Empty()) {
    // Nothing to show (or a motion that places the control): the index stays -1.
    if (!motion_) {
      Invalidate();
      width_ = height_ = 0;
    }
    return;
  }
  // Frame 0 shows for its full display time.
  SetIndex(0);
}

bool TKovaImages::LastFrameEnded() {
  if (autoScrap_) return true;
  // Hardened: OnPlayEnd is posted only while no record of it is pending, so a blocked queue
  // cannot grow by one record every frame.
  if (!onPlayEnd_.empty() && owner_ && !owner_->Events().Has(Id(), PR_ONPLAYEND))
    owner_->Events().Post(Id(), onPlayEnd_, {}, static_cast<uint8_t>(PR_ONPLAYEND));
  return false;
}

PropValue TKovaImages::GetProp(int code) {
  switch (code) {
    case PR_SOURCE:
      return PropValue::Str(sources_[0]);
    case PR_REPEAT:
      return PropValue::Bool(repeat_);
    case PR_AUTOSCRAP:
      return PropValue::Bool(autoScrap_);
    case PR_ONPLAYEND:
      return PropValue::Str(onPlayEnd_);
    case PR_ONIDLE:
      return PropValue::Str(onIdle_);
    default:
      return TKovaCustomImages::GetProp(code);
  }
}

void TKovaImages::SetProp(int code, const PropValue& v) {
  switch (code) {
    case PR_SOURCE:
      SetStateSource(0, v.s);
      break;
    case PR_REPEAT:
      repeat_ = v.b;
      if (repeat_ && motion_ && motion_->Finished()) RestartMotion();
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
    default:
      TKovaCustomImages::SetProp(code, v);
  }
}

void TKovaImages::SaveToStream(ByteWriter& w) const {
  TKovaCustomImages::SaveToStream(w);
  w.U8(repeat_);
  w.U8(autoScrap_);
  WriteSceneString(w, sources_[0]);
  WriteSceneString(w, onPlayEnd_);
  WriteSceneString(w, onIdle_);
}

void TKovaImages::LoadSource(ByteReader& r, int state) {
  std::string source = ReadSceneString(r);
  try {
    SetStateSource(state, source);
  } catch (const Error&) {
    // A motion file that can no longer be read costs the picture its motion, not the save.
    sources_[Slot(state)] = std::move(source);
  }
}

void TKovaImages::LoadImagesPart(ByteReader& r, int version) {
  repeat_ = r.U8() != 0;
  autoScrap_ = r.U8() != 0;
  LoadSource(r, 0);
  onPlayEnd_ = ReadSceneString(r);
  if (version > 103) onIdle_ = ReadSceneString(r);
}

void TKovaCustomImages::RestoreLoadedFrame() {
  SetIndex(loadedIndex_);
  // Hardened: the frame resumes with the time it had left when saved (not that time plus
  // another full display time), so a save, load and save gives the same bytes.
  if (!motion_) frameTime_ = loadedFrameTime_;
}

void TKovaImages::LoadFromStream(ByteReader& r, int version, int depth) {
  TKovaCustomImages::LoadFromStream(r, version, depth);
  LoadImagesPart(r, version);
  RestoreLoadedFrame();
}

}  // namespace kova
