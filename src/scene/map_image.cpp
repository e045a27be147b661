/*
 * Runs the map image: a region mask is built on demand for the control's clamped size, and pointer
 * moves and cursor keys turn mask hits into a selection. Each change of selection posts MapOut for
 * the old region and MapIn for the new one, and invalidates both regions' screen boxes. Choosing
 * sets the selection variables, posts OnSelect and, with AutoScrap, asks for a close that Update
 * completes over two updates. Drawing paints the base frame with the selected region cut out and
 * then the hover frame with only that region kept, through one cached mask copy per frame.
 * Changing a source, the map file, the brightness or the size drops those copies.
 */
#include "scene/map_image.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "common/error.h"
#include "common/title_files.h"
#include "gfx/vell_collection.h"
#include "scene/scene.h"
#include "scene/services.h"
#include "common/virtual_keys.h"

namespace kova {
namespace {

// Hardened: the region mask covers at most this many pixels each way, because a script may set
// any Width and Height and the mask keeps two bytes per pixel.
constexpr int32_t kMaxMaskSide = 4096;

// The pixels a region can cover, relative to the map image (right and bottom exclusive).
Rect RegionBounds(const MapRegion& r) {
  // Non-polygon regions hold inclusive right and bottom edges; adding 1 in 64 bits and capping at
  // INT32_MAX avoids overflow, e.g. left 10, right 19 gives exclusive right 20, a 10-pixel width.
  if (r.kind != MapRegion::kPolygon) {
    const int64_t right = int64_t{r.right} + 1, bottom = int64_t{r.bottom} + 1;
    return {r.left, r.top, static_cast<int32_t>(std::min<int64_t>(right, INT32_MAX)),
            static_cast<int32_t>(std::min<int64_t>(bottom, INT32_MAX))};
  }
  if (r.points.empty()) return {};
  // The inverted start box lets the first point set all four edges.
  Rect b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const Point& p : r.points) {
    b.left = std::min(b.left, p.x);
    b.top = std::min(b.top, p.y);
    b.right = std::max(b.right, p.x);
    b.bottom = std::max(b.bottom, p.y);
  }
  // Makes the edges exclusive unless already at INT32_MAX, where +1 would overflow; points with x
  // 3 and 8 give left 3, right 9.
  b.right = b.right == INT32_MAX ? b.right : b.right + 1;
  b.bottom = b.bottom == INT32_MAX ? b.bottom : b.bottom + 1;
  return b;
}

}  // namespace

TKovaMapImage::TKovaMapImage(TKovaBaseList* owner) : TKovaControl(owner) {}

void TKovaMapImage::Create() {
  TKovaControl::Create();
  if (owner_) owner_->AddRightClickCloser(*this);
}

// ---- Regions ----

const MapRegionMask& TKovaMapImage::Mask() {
  // A negative size clamps to 0 and 5000 to 4096, so pixels past the clamp never hit a region. A
  // rebuilt mask also drops the cut copies, because they were computed from the old one.
  const int32_t w = std::clamp(width_, 0, kMaxMaskSide), h = std::clamp(height_, 0, kMaxMaskSide);
  if (!mask_ || mask_->Width() != w || mask_->Height() != h) {
    mask_ = std::make_unique<MapRegionMask>(w, h, regions_);
    baseMasks_.clear();
    hoverMasks_.clear();
  }
  return *mask_;
}

int32_t TKovaMapImage::RegionAt(int32_t x, int32_t y) {
  const int32_t s = Mask().RegionAt(x, y);
  // Hardened: a hit outside the region table counts as no hit, so the mask and the table can
  // never disagree into a read past the table.
  return s >= 0 && static_cast<size_t>(s) < regions_.size() ? s : -1;
}

// Out-of-range indices, -1 included, give an empty box, so callers may pass the current selection
// without checking it first.
Rect TKovaMapImage::RegionScreenBox(int32_t s) {
  if (s < 0 || static_cast<size_t>(s) >= regions_.size()) return {};
  const MapRegionMask& m = Mask();
  const Rect b =
      RegionBounds(regions_[static_cast<size_t>(s)]).Intersect({0, 0, m.Width(), m.Height()});
  if (b.Empty()) return {};
  return b.Offset(ScreenLeft(), ScreenTop());
}

void TKovaMapImage::SetMapSource(const std::string& name) {
  // Setting the same map file again keeps the selection. A new one drops the selection without
  // posting MapOut.
  if (name == mapSource_) return;
  mapSource_ = name;
  Invalidate();
  regions_.clear();
  mask_.reset();
  selection_ = -1;
  baseMasks_.clear();
  hoverMasks_.clear();
  SceneServices* sv = owner_ ? owner_->Services() : nullptr;
  // Without services, a file store, a name or an existing file, the map image stays without
  // regions.
  if (!sv || !sv->files || name.empty() || !sv->files->FileExists(name)) return;
  try {
    if (std::optional<Bytes> data = sv->files->ReadFile(name)) regions_ = ReadMapFile(*data, name);
  } catch (const Error&) {
    // Hardened: a map file that is damaged or cannot be read leaves the map image without
    // regions, as a missing one does, because a half-read table cannot be trusted and the title
    // should go on.
    regions_.clear();
  }
}

// ---- Selection ----

void TKovaMapImage::PostRegion(int code, const std::string& handler, int32_t region) {
  // Callers must pass an index inside the region table; the event carries the region's name and
  // its index as text.
  if (handler.empty() || !owner_) return;
  owner_->Events().Post(Id(), handler,
                        {regions_[static_cast<size_t>(region)].name, std::to_string(region)},
                        static_cast<uint8_t>(code));
}

// Order matters: MapOut and the old box's invalidation happen while the old index is still known.
// Moving from region 2 to 5 posts MapOut(2), then MapIn(5), and the hover picture starts again at
// its first frame.
void TKovaMapImage::ChangeSelection(int32_t t) {
  if (t == selection_) return;
  const int32_t s = selection_;
  if (s >= 0) PostRegion(PR_ONMAPOUT, onMapOut_, s);
  InvalidateRect(RegionScreenBox(s));
  selection_ = t;
  if (!hover_.Empty()) hover_.SetIndex(0);
  InvalidateRect(RegionScreenBox(t));
  if (t >= 0) PostRegion(PR_ONMAPIN, onMapIn_, t);
}

void TKovaMapImage::SetSelectionVars(const std::string& text, int32_t index) {
  SceneServices* sv = owner_ ? owner_->Services() : nullptr;
  if (sv && sv->setSelection) sv->setSelection(text, index);
}

// The selection variables are always set. OnSelect is posted only while not closing and when none
// is already queued for this control, so repeated clicks do not stack events.
void TKovaMapImage::Choose(int32_t s) {
  SetSelectionVars(regions_[static_cast<size_t>(s)].name, s);
  if (!onSelect_.empty() && owner_ && !IsBusy() && !owner_->Events().Has(Id(), PR_ONSELECT))
    PostRegion(PR_ONSELECT, onSelect_, s);
  if (autoScrap_) {
    // closing_ is set at once so that further input is ignored before Update carries out the
    // close.
    closeState_ = kCloseAsked;
    closing_ = true;
  }
}

// ---- Input ----

void TKovaMapImage::DoMouseMove() {
  if (!closing_) {
    TKovaBase* s = Screen();
    // Converts the pointer to control-relative coordinates; outside every region the selection
    // becomes -1.
    if (s) ChangeSelection(RegionAt(s->mouseX - ScreenLeft(), s->mouseY - ScreenTop()));
  }
  TKovaControl::DoMouseMove();
}

void TKovaMapImage::DoMouseOut() {
  ChangeSelection(-1);
  TKovaControl::DoMouseOut();
}

void TKovaMapImage::DoLButtonDown() {
  // A click chooses only when ignoreMouse_ is 0 or 4, the control is not paused and a region is
  // selected.
  if (!closing_ && (ignoreMouse_ == 0 || ignoreMouse_ == 4) && !paused_ && selection_ >= 0)
    Choose(selection_);
  TKovaControl::DoLButtonDown();
}

void TKovaMapImage::DoKeyRepeat() {
  if (!closing_ && owner_) {
    // Keys cycle with wraparound: with 3 regions, Down from -1 gives 0, Up from 0 gives 2, and
    // Down from 2 gives 0.
    const int32_t n = static_cast<int32_t>(regions_.size());
    if (n > 0 && (owner_->WasKeyTriggered(kVkUp) || owner_->WasKeyTriggered(kVkLeft)))
      ChangeSelection(selection_ <= 0 ? n - 1 : selection_ - 1);
    else if (n > 0 && (owner_->WasKeyTriggered(kVkDown) || owner_->WasKeyTriggered(kVkRight)))
      ChangeSelection(selection_ < 0 || selection_ >= n - 1 ? 0 : selection_ + 1);
    if (selection_ >= 0 && (owner_->WasKeyPressed(kVkReturn) || owner_->WasKeyPressed(kVkSpace)))
      Choose(selection_);
    // Escape clears the selection variables to empty text and -1 and asks for a close; closing_ is
    // set by the next Update.
    if (rClickScrap_ && owner_->WasKeyPressed(kVkEscape)) {
      SetSelectionVars({}, -1);
      closeState_ = kCloseAsked;
    }
  }
  TKovaControl::DoKeyRepeat();
}

bool TKovaMapImage::CloseByRightClick() {
  // Refused while closing or when ignoreMouse_ is neither 0 nor 3; true means this control took
  // the right click.
  if (closing_ || (ignoreMouse_ != 0 && ignoreMouse_ != 3)) return false;
  closing_ = true;
  SetSelectionVars({}, -1);
  closeState_ = kCloseAsked;
  return true;
}

// ---- Update and drawing ----

bool TKovaMapImage::Update() {
  // The close takes two updates: the one that sees kCloseAsked switches to kCloseNext and marks
  // closing, and the next one returns true to ask for deletion.
  if (closeState_ == kCloseNext) return true;
  if (closeState_ == kCloseAsked) {
    closeState_ = kCloseNext;
    closing_ = true;
  }
  if (AniPaused() || !owner_) return false;
  const int32_t delta = owner_->FrameDelta();
  // Single-frame lists are not advanced. A base frame change redraws the whole control, while a
  // hover change redraws only the selected region's box.
  if (base_.Count() > 1 && base_.Advance(delta)) Invalidate();
  if (selection_ >= 0 && hover_.Count() > 1 && hover_.Advance(delta))
    InvalidateRect(RegionScreenBox(selection_));
  return false;
}

const TCustomDIBX& TKovaMapImage::CutMask(TKovaImageList& list, std::vector<MaskCopy>& copies,
                                          bool keepRegion) {
  // Mask() may rebuild and clear both copy vectors; calling it first keeps the reference c taken
  // below valid while the loop's RegionAt calls run.
  Mask();  // made now, so that building it cannot drop the copies below
  const int i = list.Index();
  // A frame-count mismatch drops every copy. builtFor starts at -2, which no selection equals, so
  // a fresh copy is always cut.
  if (copies.size() != static_cast<size_t>(list.Count())) {
    copies.clear();
    copies.resize(static_cast<size_t>(list.Count()));
  }
  MaskCopy& c = copies[static_cast<size_t>(i)];
  if (c.builtFor == selection_) return c.mask;
  const TCustomDIBX& surface = list.Surface(i);
  const int32_t w = surface.Width(), h = surface.Height();
  c.mask.SetSize(w, h, 8);
  // Starts from the frame's own mask, copied row by row at one byte per pixel when the sizes
  // match; otherwise from a fully opaque 255 mask.
  if (const TDIBX* m = list.Mask(i); m && m->Width() == w && m->Height() == h)
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(c.mask.Row(y), m->Row(y), static_cast<size_t>(w));
  else
    c.mask.FillRect(c.mask.Bounds(), 255);
  const Rect box = RegionBounds(regions_[static_cast<size_t>(selection_)]).Intersect({0, 0, w, h});
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = c.mask.Row(y);
    const bool rowInBox = y >= box.top && y < box.bottom;
    // Outside the region's box nothing is cut from the base mask and everything from the hover.
    if (!rowInBox) {
      if (keepRegion) std::memset(row, 0, static_cast<size_t>(w));
      continue;
    }
    for (int32_t x = 0; x < w; ++x) {
      const bool inRegion = x >= box.left && x < box.right && RegionAt(x, y) == selection_;
      // A pixel stays only when its region membership equals keepRegion: the base copy zeroes the
      // region and the hover copy zeroes everything else.
      if (inRegion != keepRegion) row[x] = 0;
    }
  }
  c.builtFor = selection_;
  return c.mask;
}

void TKovaMapImage::DrawFrame(TCustomDIBX& target, TKovaImageList& list, const TCustomDIBX* mask) {
  const int i = list.Index();
  const TCustomDIBX& surface = list.Surface(i);
  // With a mask the transparent key is not used.
  const int64_t key = mask ? -1 : list.Key(i);
  const bool useKey = key >= 0;
  const Rect sr = surface.Bounds();
  const Rect dr = ScreenRect();
  // When the control's size differs from the frame's, e.g. a script-set width of 400 over a
  // 200-pixel frame, the frame is stretched to fit.
  if (dr.Width() == sr.Width() && dr.Height() == sr.Height())
    target.DrawBlend(dr.left, dr.top, sr, surface, alpha_, mask, false, false, useKey);
  else
    target.StretchDraw(dr, surface, alpha_, sr, false, false, useKey, mask);
}

void TKovaMapImage::Draw(TCustomDIBX& target) {
  const Rect dr = ScreenRect();
  // Nothing is drawn when alpha is outside 1..511 or the frame index is invalid; children are
  // painted last, on top.
  if (alpha_ > 0 && alpha_ < 512 && !dr.Empty() && base_.Index() >= 0 &&
      base_.Index() < base_.Count()) {
    const TCustomDIBX* mask =
        selection_ >= 0 ? &CutMask(base_, baseMasks_, false) : base_.Mask(base_.Index());
    DrawFrame(target, base_, mask);
  }
  if (alpha_ > 0 && alpha_ < 512 && !dr.Empty() && selection_ >= 0 && hover_.Index() >= 0 &&
      hover_.Index() < hover_.Count())
    DrawFrame(target, hover_, &CutMask(hover_, hoverMasks_, true));
  DrawChildren(target);
}

// ---- Sources ----

void TKovaMapImage::SetSource(const std::string& name) {
  // Reloading an equal name is skipped. The brightness is applied again to the new frames, and the
  // size follows the list even when loading fails.
  if (name == source_) return;
  source_ = name;
  Invalidate();
  base_.Clear();
  baseMasks_.clear();
  SceneServices* sv = owner_ ? owner_->Services() : nullptr;
  if (sv && sv->pictures && !name.empty() && base_.Load(this, *sv->pictures, name, true)) {
    base_.SetBrightness(brightness_);
    if (!base_.Empty()) base_.SetIndex(0);
  }
  // The map image shows its picture unscaled, so it takes the picture's size.
  SetWidth(base_.Width());
  SetHeight(base_.Height());
  Invalidate();
}

void TKovaMapImage::SetHoverSource(const std::string& name) {
  // Only the selected region's box is invalidated, since the hover picture appears nowhere else;
  // the size does not change.
  if (name == hoverSource_) return;
  hoverSource_ = name;
  if (selection_ >= 0) InvalidateRect(RegionScreenBox(selection_));
  hover_.Clear();
  hoverMasks_.clear();
  SceneServices* sv = owner_ ? owner_->Services() : nullptr;
  if (sv && sv->pictures && !name.empty() && hover_.Load(this, *sv->pictures, name, true)) {
    hover_.SetBrightness(brightness_);
    if (!hover_.Empty()) hover_.SetIndex(0);
  }
}

void TKovaMapImage::SetBrightness(int32_t b) {
  // Hardened: brightness beyond +-255 is clamped, since a grey level cannot go further.
  b = std::clamp(b, -kMaxBrightness, kMaxBrightness);
  if (b == brightness_) return;
  brightness_ = b;
  base_.SetBrightness(b);
  hover_.SetBrightness(b);
  // A brightened keyed frame draws through another mask, so the cut copies are made again.
  baseMasks_.clear();
  hoverMasks_.clear();
  Invalidate();
}

// ---- Properties ----

PropValue TKovaMapImage::GetProp(int code) {
  switch (code) {
    case PR_SOURCE:
      return PropValue::Str(source_);
    case PR_ALPHA:
      return PropValue::Int(alpha_);
    case PR_PAUSED:
      return PropValue::Bool(paused_);
    case PR_REPEAT:
      return PropValue::Bool(true);  // map images always repeat their frames
    case PR_BRIGHTNESS:
      return PropValue::Int(brightness_);
    case PR_AUTOSCRAP:
      return PropValue::Bool(autoScrap_);
    case PR_ONSELECT:
      return PropValue::Str(onSelect_);
    case PR_RCLICKSCRAP:
      return PropValue::Bool(rClickScrap_);
    case PR_HOVERSOURCE:
      return PropValue::Str(hoverSource_);
    case PR_ONMAPIN:
      return PropValue::Str(onMapIn_);
    case PR_ONMAPOUT:
      return PropValue::Str(onMapOut_);
    case PR_MAPSOURCE:
      return PropValue::Str(mapSource_);
    case PR_ONIDLE:
      return PropValue::Str(onIdle_);
    default:
      return TKovaControl::GetProp(code);
  }
}

void TKovaMapImage::SetProp(int code, const PropValue& v) {
  switch (code) {
    case PR_SOURCE:
      SetSource(v.s);
      break;
    case PR_ALPHA:
      // Alpha takes any value here; Draw skips values outside 1..511.
      if (v.i != alpha_) {
        alpha_ = v.i;
        Invalidate();
      }
      break;
    case PR_PAUSED:
      paused_ = v.b;
      break;
    case PR_REPEAT:
      // Writes to Repeat are ignored, so reads always return true.
      break;  // read only
    case PR_BRIGHTNESS:
      SetBrightness(v.i);
      break;
    case PR_AUTOSCRAP:
      autoScrap_ = v.b;
      break;
    case PR_ONSELECT:
      onSelect_ = v.s;
      break;
    case PR_RCLICKSCRAP:
      rClickScrap_ = v.b;
      break;
    case PR_HOVERSOURCE:
      SetHoverSource(v.s);
      break;
    case PR_ONMAPIN:
      onMapIn_ = v.s;
      break;
    case PR_ONMAPOUT:
      onMapOut_ = v.s;
      break;
    case PR_MAPSOURCE:
      SetMapSource(v.s);
      break;
    case PR_ONIDLE:
      onIdle_ = v.s;
      break;
    default:
      TKovaControl::SetProp(code, v);
  }
}

// ---- Persistence ----

void TKovaMapImage::SaveToStream(ByteWriter& w) const {
  // The field order must match LoadFromStream, which reads onIdle, paused and onSelect only for
  // versions above 103 and closeState only above 114.
  TKovaControl::SaveToStream(w);
  WriteSceneString(w, source_);
  WriteSceneString(w, hoverSource_);
  WriteSceneString(w, mapSource_);
  w.I32(alpha_);
  w.I32(brightness_);
  WriteSceneString(w, onMapIn_);
  WriteSceneString(w, onMapOut_);
  w.U8(autoScrap_);
  w.U8(rClickScrap_);
  WriteSceneString(w, onIdle_);
  w.U8(paused_);
  WriteSceneString(w, onSelect_);
  w.I32(closeState_);
}

void TKovaMapImage::LoadFromStream(ByteReader& r, int version, int depth) {
  TKovaControl::LoadFromStream(r, version, depth);
  // Hardened: the saved size stands after the sources are set again, because a size the script
  // gave after the source must survive a save and a load.
  const int32_t width = width_, height = height_;
  // Loading through the setters reloads the pictures and regions, which resets the selection and
  // the cached masks.
  SetSource(ReadSceneString(r));
  SetHoverSource(ReadSceneString(r));
  SetMapSource(ReadSceneString(r));
  // Alpha is set directly, without an invalidation.
  alpha_ = r.I32();
  SetBrightness(r.I32());
  onMapIn_ = ReadSceneString(r);
  onMapOut_ = ReadSceneString(r);
  autoScrap_ = r.U8() != 0;
  rClickScrap_ = r.U8() != 0;
  if (version > 103) {
    onIdle_ = ReadSceneString(r);
    paused_ = r.U8() != 0;
    onSelect_ = ReadSceneString(r);
  }
  // A map image saved while closing still closes after the load, because Update sets closing_
  // again from the state.
  if (version > 114) closeState_ = r.I32();
  SetWidth(width);
  SetHeight(height);
}

}  // namespace kova
