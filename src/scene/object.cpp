/*
 * Implements the scene's object tree. TKovaObject holds a name, priority, sub-priority and tag,
 * and TKovaComponent and TKovaControl add rules for taking a name that is already in use.
 * TKovaControl adds a parent, children kept in draw order, screen geometry, repainting, a motion,
 * mouse and key handlers, and recursive persistence. Most changes go through owner_, the scene
 * that indexes names, holds focus, queues events and loads films; without an owner these calls do
 * only their local part. TTimerList is the queue of posted handler events, saved with senders by
 * name and mapped back to ids on load.
 */
#include "scene/object.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/cp932.h"
#include "common/lists.h"
#include "gfx/dibx.h"
#include "scene/scene.h"

namespace kova {
namespace {

// Clamps a 64-bit result into int32 range, so 3,000,000,000 becomes 2,147,483,647 and geometry
// past the limits pins instead of wrapping.
int32_t Sat(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The counter that follows the last '_' of a name (at character position 2 or later), when
// it reads as a number above 1.
bool SplitCounter(const std::string& name, std::string& stem, int64_t& counter) {
  size_t pos = cp932::FindLastChar(name, '_');
  // A '_' at position 0 would leave no stem, so it is not taken as a counter separator.
  if (pos == std::string::npos || pos < 1) return false;
  std::string_view tail = std::string_view(name).substr(pos + 1);
  int64_t n = 0;
  // from_chars must consume the whole tail. "btn_3" and "btn_03" both give stem "btn" and 3, while
  // "btn_1", "btn_-5", "btn_3a", "btn_" and values too large for int64 are refused.
  auto [p, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), n);
  if (tail.empty() || ec != std::errc() || p != tail.data() + tail.size() || n <= 1) return false;
  // stem and counter are written only on success, so a caller's defaults survive a refusal.
  stem = name.substr(0, pos);
  counter = n;
  return true;
}

}  // namespace

std::string ReadSceneString(ByteReader& r) {
  return r.LpString();
}

void WriteSceneString(ByteWriter& w, const std::string& s) {
  // Writes a 32-bit length followed by the raw bytes, as the counterpart of ReadSceneString.
  w.I32(static_cast<int32_t>(s.size()));
  w.Raw(s);
}

int HandlerSlot(int code) {
  // Searches the 14 handler codes in turn; the slot indexes handlers_, and -1 tells callers the
  // code is an ordinary property.
  for (int i = 0; i < 14; ++i)
    if (kHandlerCodes[i] == code) return i;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// TKovaObject

void TKovaObject::Create() {
  // A name is generated only when the object has an owner and asks for one; otherwise the current
  // name stands.
  if (owner_ && WantsAutoName()) name_ = owner_->AutoName();
}

void TKovaObject::SetName(const std::string& name) {
  SetNameRaw(name);
}

void TKovaObject::SetNameRaw(std::string name) {
  // The owner is told only once the object has an id, and it is told before name_ changes, so it
  // sees the old name beside the new one.
  if (owner_ && id_) owner_->NameChanged(*this, name_, name);
  name_ = std::move(name);
}

void TKovaObject::SetPriority(int32_t p) {
  if (p == priority_) return;
  // A new priority drops any sub-priority, and the parent re-sorts because draw order compares
  // priority plus sub-priority; an unchanged value returns early and keeps both.
  priority_ = p;
  subPriority_ = 0;
  if (TKovaControl* c = AsControl(); c && c->Parent()) {
    c->Parent()->SortChildren();
    c->Invalidate();
  }
}

void TKovaObject::SetSubPriority(int32_t p) {
  if (p == subPriority_) return;
  subPriority_ = p;
  if (TKovaControl* c = AsControl(); c && c->Parent()) {
    c->Parent()->SortChildren();
    c->Invalidate();
  }
}

void TKovaObject::Scrap() {
  // The name is cleared through SetNameRaw, so the owner releases it and another object can take
  // it at once.
  if (owner_) owner_->MarkPending(this);
  scrapped_ = true;
  SetNameRaw({});
}

const std::string& TKovaObject::OnIdle() const {
  // A function-local static keeps the returned reference valid after the call; an empty string
  // means no idle handler.
  static const std::string kEmpty;
  return kEmpty;
}

PropValue TKovaObject::GetProp(int code) {
  switch (code) {
    case PR_NAME:
      return PropValue::Str(name_);
    case PR_PRIORITY:
      return PropValue::Int(priority_);
    case PR_TAG:
      return PropValue::Str(tag_);
    case PR_COMPOTYPE:
      return PropValue::Int(GetCompoType());
    case PR_ORIGWIDTH:
      // These go through the virtual GetProp, so a derived class that answers PR_WIDTH and
      // PR_HEIGHT supplies the values; at this level those codes fall to the default branch.
      return PropValue::Int(GetProp(PR_WIDTH).i);
    case PR_ORIGHEIGHT:
      return PropValue::Int(GetProp(PR_HEIGHT).i);
    default:
      // Unknown codes answer with the value PropInfoOf gives as unsupported.
      return PropInfoOf(code).unsupported;
  }
}

void TKovaObject::SetProp(int code, const PropValue& v) {
  switch (code) {
    case PR_NAME:
      // An empty name would make the object unreachable; it is ignored.
      if (!v.s.empty()) SetName(v.s);
      break;
    case PR_PRIORITY:
      SetPriority(v.i);
      break;
    case PR_TAG:
      tag_ = v.s;
      break;
    // Unknown codes are ignored.
    default:
      break;
  }
}

void TKovaObject::SaveToStream(ByteWriter& w) const {
  // The field order here must match LoadFromStream.
  WriteSceneString(w, name_);
  w.I32(priority_);
  w.I32(subPriority_);
  WriteSceneString(w, tag_);
}

void TKovaObject::LoadFromStream(ByteReader& r, int version, int) {
  // SetNameRaw keeps the stored name exactly, without the clash handling of SetName.
  SetNameRaw(ReadSceneString(r));
  priority_ = r.I32();
  // Older streams lack these fields: a version of 103 or below keeps the current sub-priority, and
  // one below 120 keeps the current tag.
  if (version > 103) subPriority_ = r.I32();
  if (version >= 120) tag_ = ReadSceneString(r);
}

// ---------------------------------------------------------------------------------------------
// TKovaComponent

void TKovaComponent::SetName(const std::string& name) {
  // Setting the same name does nothing. When another object holds the new name, that object is
  // scrapped first, which clears its name; an empty name skips the lookup.
  if (name == GetName()) return;
  if (owner_ && !name.empty()) {
    if (TKovaObject* other = owner_->FirstNamed(name); other && other != this) other->Scrap();
  }
  SetNameRaw(name);
}

// ---------------------------------------------------------------------------------------------
// TKovaControl

void TKovaControl::Create() {
  TKovaObject::Create();
  // A new control asks the owner to pick a focus when nothing is focused yet.
  if (owner_ && !owner_->Focus()) owner_->RequestRefocus();
}

void TKovaControl::SetName(const std::string& name) {
  if (name == GetName()) return;
  if (owner_ && !name.empty()) {
    // Unlike a component, a control does not scrap the holder of the name; it renames the holder
    // to stem_N with the first free N. Renaming to "btn" while "btn" and "btn_2" exist gives the
    // other control "btn_3". Renaming to "btn_5" starts at "btn_5", which the other holds, and
    // moves it to "btn_6" or later.
    if (TKovaObject* other = owner_->FirstNamed(name); other && other != this) {
      std::string stem = name;
      int64_t counter = 2;
      SplitCounter(name, stem, counter);
      std::string candidate;
      for (;; ++counter) {
        candidate = stem + "_" + std::to_string(counter);
        if (!owner_->FirstNamed(candidate)) break;
      }
      other->SetNameRaw(candidate);
    }
  }
  SetNameRaw(name);
}

// Hardened: the drawing order is a strict weak ordering with priorities added in 64 bits and the
// sort is stable, because an inconsistent comparison breaks the sort and equal keys must not swap.
int CompareDrawOrder(const TKovaControl& a, const TKovaControl& b) {
  // Keys in order: controls named kFreeze sort after every other control, internal names before
  // every ordinary name, then the 64-bit priority sums, then names byte by byte. Controls equal on
  // all keys compare 0 and keep their order under the stable sort.
  if (&a == &b) return 0;
  static const std::string kFreeze("\x01\x01");
  const bool af = a.GetName() == kFreeze, bf = b.GetName() == kFreeze;
  if (af != bf) return af ? 1 : -1;
  const bool ai = IsInternalName(a.GetName()), bi = IsInternalName(b.GetName());
  if (ai != bi) return ai ? -1 : 1;
  const int64_t sa = int64_t{a.GetPriority()} + a.GetSubPriority();
  const int64_t sb = int64_t{b.GetPriority()} + b.GetSubPriority();
  if (sa != sb) return sa < sb ? -1 : 1;
  const int c = a.GetName().compare(b.GetName());
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void TKovaControl::SortChildren() {
  // The last child in the list is drawn last and so lies on top.
  std::stable_sort(
      children_.begin(), children_.end(),
      [](const TKovaControl* a, const TKovaControl* b) { return CompareDrawOrder(*a, *b) < 0; });
}

bool TKovaControl::IsAncestorOf(const TKovaControl* c) const {
  // The walk starts at c's parent, so a control is not its own ancestor, and a null c gives false.
  for (const TKovaControl* p = c ? c->parent_ : nullptr; p; p = p->parent_)
    if (p == this) return true;
  return false;
}

bool TKovaControl::IsInCabinet() const {
  // Only the ancestors are checked, not the control's own type.
  for (const TKovaControl* p = parent_; p; p = p->parent_)
    if (p->IsCabinet()) return true;
  return false;
}

TKovaBase* TKovaControl::Screen() {
  // The walk includes the control itself, so a screen is its own Screen; a control with no screen
  // above it gives null, and callers then skip screen work.
  TKovaControl* c = this;
  while (c && !c->IsScreen())
    c = c->parent_;
  return static_cast<TKovaBase*>(c);
}

void TKovaControl::RemoveChild(TKovaControl* c) {
  // Only the first occurrence is removed; a control that is not a child leaves the list unchanged.
  auto it = std::find(children_.begin(), children_.end(), c);
  if (it != children_.end()) children_.erase(it);
}

void TKovaControl::SetParent(TKovaControl* p) {
  // Attaching to itself or to one of its descendants would make a cycle, so such a call does
  // nothing, and so does one with the current parent.
  if (p == parent_ || p == this || (p && IsAncestorOf(p))) return;
  // This invalidation marks the old area on the old screen while the control still hangs there;
  // the one after attaching marks the new area.
  Invalidate();
  if (parent_) parent_->RemoveChild(this);
  parent_ = p;
  if (p) {
    // Emitters take on children every frame: into a list in order, the newcomer goes where the
    // stable sort would put it, without sorting the whole list again.
    std::vector<TKovaControl*>& kids = p->children_;
    const auto before = [](const TKovaControl* a, const TKovaControl* b) {
      return CompareDrawOrder(*a, *b) < 0;
    };
    if (std::is_sorted(kids.begin(), kids.end(), before)) {
      // upper_bound places the newcomer after every child that compares equal to it, the same
      // place a stable sort gives a child appended last.
      kids.insert(std::upper_bound(kids.begin(), kids.end(), this, before), this);
    } else {
      // A list that is out of order gets the newcomer appended and then a full stable sort.
      kids.push_back(this);
      p->SortChildren();
    }
  }
  Invalidate();
  if (!owner_) return;
  TKovaControl* focus = owner_->Focus();
  const bool onActive = Screen() == &owner_->ActiveScreen();
  // Focus on this control or inside it is dropped quietly when the move takes it off the active
  // screen, and the owner chooses again. Arriving on the active screen with nothing focused also
  // asks for a choice. A null parent detaches the control and counts as leaving the active screen.
  if (focus && (focus == this || IsAncestorOf(focus)) && !onActive) {
    owner_->SetFocusQuiet(nullptr);
    owner_->RequestRefocus();
  } else if (!focus && onActive) {
    owner_->RequestRefocus();
  }
}

// ---- Geometry ----

int32_t TKovaControl::Axis(bool v, bool withParent) const {
  // Computes one screen coordinate: x when v is false, y when true. With withParent false the
  // parent's position and scroll are left out, giving a place relative to the parent.
  const int64_t zoom = v ? ZoomY() : ZoomX();
  const bool flip = v ? FlipV() : FlipH();
  const int64_t off = v ? offsetY_ : offsetX_;
  const int64_t size = v ? height_ : width_;
  const int64_t pos = v ? top_ : left_;
  const int64_t plus = v ? plusY_ : plusX_;
  const TKovaControl* p = parent_;
  int64_t parentPos = 0, scroll = 0;
  if (p) {
    parentPos = withParent ? (v ? p->ScreenTop() : p->ScreenLeft()) : 0;
    scroll = withParent ? (v ? p->ScrollY() : p->ScrollX()) : 0;
  }
  // A picture on a zoomed picture is placed in the parent's source pixels.
  if (posZoomed_ && p && !p->IsScreen() && p->HasPictureSurface() && HasPictureSurface() &&
      !HasMotion() && zoom == (v ? p->ZoomY() : p->ZoomX())) {
    // Here the position counts in the parent's surface pixels. d is the parent's surface pixels
    // per displayed pixel in 16.16 fixed point, and e is the position in displayed pixels. A
    // 100-pixel surface shown 200 wide gives d = 32768, and pos 10 with offset 0 gives n = 655360
    // and e = 20. A flip measures from the far side of the parent's surface, less the control's
    // own surface size.
    const int64_t pw = v ? p->height_ : p->width_;
    const int64_t psw = v ? p->SurfaceHeight() : p->SurfaceWidth();
    const int64_t csw = v ? SurfaceHeight() : SurfaceWidth();
    // Hardened: a zero-size parent or surface falls back to plain placement, because it would
    // divide by zero.
    if (pw > 0 && psw > 0) {
      const int64_t d = std::llround(static_cast<long double>(psw) * 65536 / pw);
      if (d > 0) {
        const int64_t n = (flip ? psw + off - pos - csw : pos - off) * 65536;
        const int64_t e = std::llround(static_cast<long double>(n) / d);
        return Sat(e + parentPos + plus - scroll);
      }
    }
  }
  // Outside that case, controls placed by the corner ignore offset and zoom. Only the plain or
  // motion position, the parent's position and scroll, and the plus shift count.
  int64_t b;
  if (PlacedByCorner())
    return Sat((HasMotion() ? (v ? motionY_ : motionX_) : pos) + parentPos - scroll + plus);
  // b is the anchor: the offset scaled by zoom/256, where 256 means 1x, and measured from the far
  // edge when flipped. With zoom 512, offset 10, no flip and position 100 on a parent at 0, b = 20
  // and the result is 80.
  if (zoom == 256)
    b = flip ? size - off - 1 : off;
  else
    b = flip ? size - off * zoom / 256 - 1 : off * zoom / 256;
  // A motion's position replaces the stored one; otherwise posZoomed_ scales the stored position
  // by the same zoom.
  const int64_t c = HasMotion() ? (v ? motionY_ : motionX_) : posZoomed_ ? pos * zoom / 256 : pos;
  return Sat(c + parentPos - scroll - b + plus);
}

int32_t TKovaControl::ScreenLeft() const {
  return Axis(false, true);
}
int32_t TKovaControl::ScreenTop() const {
  return Axis(true, true);
}

Rect TKovaControl::ScreenRect() const {
  const int32_t l = ScreenLeft(), t = ScreenTop();
  // Right and bottom saturate, so a rectangle near INT32_MAX pins at the limit instead of
  // wrapping.
  return {l, t, Sat(int64_t{l} + width_), Sat(int64_t{t} + height_)};
}

Rect TKovaControl::ClipRect() const {
  // clip_ holds left, top, width and height relative to the control's screen position. A width or
  // height below 1 gives an empty rectangle, which callers read as no clipping.
  if (clip_[2] < 1 || clip_[3] < 1) return {};
  const int64_t l = int64_t{ScreenLeft()} + clip_[0], t = int64_t{ScreenTop()} + clip_[1];
  return {Sat(l), Sat(t), Sat(l + clip_[2]), Sat(t + clip_[3])};
}

void TKovaControl::SetLeft(int32_t v) {
  // Each of these setters invalidates before and after the change, so both the old and the new
  // area are repainted; an unchanged value does nothing. Setting left or top by hand also zeroes
  // the motion position on that axis.
  if (v != left_) {
    Invalidate();
    left_ = v;
    motionX_ = 0;
    Invalidate();
  }
}
void TKovaControl::SetTop(int32_t v) {
  if (v != top_) {
    Invalidate();
    top_ = v;
    motionY_ = 0;
    Invalidate();
  }
}
void TKovaControl::SetWidth(int32_t v) {
  if (v != width_) {
    Invalidate();
    width_ = v;
    Invalidate();
  }
}
void TKovaControl::SetHeight(int32_t v) {
  if (v != height_) {
    Invalidate();
    height_ = v;
    Invalidate();
  }
}
void TKovaControl::SetOffsetX(int32_t v) {
  if (v != offsetX_) {
    Invalidate();
    offsetX_ = v;
    Invalidate();
  }
}
void TKovaControl::SetOffsetY(int32_t v) {
  if (v != offsetY_) {
    Invalidate();
    offsetY_ = v;
    Invalidate();
  }
}
void TKovaControl::SetBounds(int32_t l, int32_t t, int32_t w, int32_t h) {
  if (l == left_ && t == top_ && w == width_ && h == height_) return;
  Invalidate();
  left_ = l;
  top_ = t;
  width_ = w;
  height_ = h;
  Invalidate();
}
void TKovaControl::SetClip(int which, int32_t v) {
  // which selects the clip_ entry in the order left, top, width, height, the order the PR_CLIP
  // codes map onto.
  if (v != clip_[which]) {
    Invalidate();
    clip_[which] = v;
    Invalidate();
  }
}
void TKovaControl::SetPlus(bool y, int32_t v) {
  int32_t& f = y ? plusY_ : plusX_;
  if (v != f) {
    Invalidate();
    f = v;
    Invalidate();
  }
}

void TKovaControl::SetMotionPos(int32_t x, int32_t y) {
  // The same before-and-after invalidation covers the old and the new motion position.
  if (x == motionX_ && y == motionY_) return;
  Invalidate();
  motionX_ = x;
  motionY_ = y;
  Invalidate();
}

// ---- Motion ----

void TKovaControl::MotionsMovedTo(TKovaBaseList* scene) {
  // A film finds its control by id in a given scene, so it must be pointed at the new scene.
  if (motion_) motion_->Film().SetMotionControl(scene, Id());
}

std::unique_ptr<TKovaMotion> TKovaControl::OpenMotion(const std::string& file) {
  // Returns null without an owner, without a registered loader, or when the loader gives no film;
  // anything the loader throws passes through. The film is bound to the owner's scene and this
  // control's id before the motion wraps it.
  if (!owner_) return nullptr;
  const MotionFilmLoader& load = owner_->FilmLoader();
  if (!load) return nullptr;
  std::unique_ptr<MotionFilm> film = load(*owner_, file);
  if (!film) return nullptr;
  film->SetMotionControl(owner_, Id());
  return std::make_unique<TKovaMotion>(std::move(film));
}

void TKovaControl::StartMotion(const std::string& file) {
  // The old motion is dropped first, so a failed open leaves the control with no motion rather
  // than the previous one.
  DiscardMotion();
  motion_ = OpenMotion(file);
}

std::unique_ptr<TKovaMotion> TKovaControl::TakeMotion() {
  if (!motion_) return nullptr;
  Invalidate();  // where the motion had put it
  std::unique_ptr<TKovaMotion> m = std::move(motion_);
  // After the release, MotionTaken runs, the motion position is zeroed and the control is
  // invalidated at its plain position. The sub-priority then falls back to 0, which re-sorts the
  // parent when it changes. Ownership passes to the caller, and DiscardMotion simply lets it go.
  MotionTaken();
  motionX_ = motionY_ = 0;
  Invalidate();
  SetSubPriority(0);
  return m;
}

void TKovaControl::RestartMotion() {
  if (motion_) motion_->Restart();
}

void TKovaControl::DiscardMotion() {
  TakeMotion();
}

const std::string& TKovaControl::OnPlayEnd() const {
  static const std::string kEmpty;
  return kEmpty;
}

bool TKovaControl::Update() {
  if (!motion_ || !owner_) return false;
  // Nothing plays without a motion or an owner. Advance uses the owner's frame delta and returns
  // true only on the step that finishes a non-repeating film.
  if (!motion_->Advance(*this, owner_->FrameDelta(), RepeatOn())) return false;
  // With AutoScrapOn, true goes back to the caller and no play-end event is posted. Otherwise a
  // set OnPlayEnd handler is queued and the result is false.
  if (AutoScrapOn()) return true;
  if (!OnPlayEnd().empty())
    owner_->Events().Post(Id(), OnPlayEnd(), {}, static_cast<uint8_t>(PR_ONPLAYEND));
  return false;
}

// ---- State ----

bool TKovaControl::IsVisible() const {
  // A control is visible only when it and every ancestor are; one without a parent counts as
  // hidden here.
  return visible_ && parent_ && parent_->IsVisible();
}

void TKovaControl::SetVisible(bool v) {
  if (v == visible_) return;
  // Order matters because InvalidateRect skips hidden controls. Hiding therefore invalidates while
  // the control is still visible, and showing sets the flag before invalidating. Focus inside a
  // hidden subtree is dropped and a new focus requested.
  if (!v) {
    Invalidate();
    visible_ = false;
    if (!owner_) return;
    TKovaControl* focus = owner_->Focus();
    if (focus && (focus == this || IsAncestorOf(focus))) {
      owner_->SetFocusQuiet(nullptr);
      owner_->RequestRefocus();
    }
  } else {
    visible_ = true;
    Invalidate();
    if (owner_ && !owner_->Focus()) owner_->RequestRefocus();
  }
}

void TKovaControl::SetColor(int32_t c) {
  if (c != color_) {
    // The area does not change, so one invalidation after the change is enough.
    color_ = c;
    Invalidate();
  }
}

void TKovaControl::SetHandleKey(bool v) {
  if (v == handleKey_) return;
  handleKey_ = v;
  if (!owner_) return;
  TKovaControl* focus = owner_->Focus();
  // When a control starts taking keys while nothing has focus, or the focused control stops taking
  // them, the owner chooses focus again.
  if ((v && !focus) || (!v && focus == this)) owner_->RequestRefocus();
}

bool TKovaControl::AniPaused() const {
  // Controls with internal names follow their parent's pause instead of their own flag.
  if (IsInternalName(GetName()) && parent_) return parent_->AniPaused();
  return aniPaused_;
}

const std::string& TKovaControl::Handler(int code) const {
  static const std::string kEmpty;
  int s = HandlerSlot(code);
  // Non-handler codes get a shared empty string, so the reference stays valid and reads as no
  // handler.
  return s >= 0 ? handlers_[s] : kEmpty;
}

// ---- Properties ----

PropValue TKovaControl::GetProp(int code) {
  // Handler codes are answered from handlers_ before the switch, so they never reach it.
  if (int s = HandlerSlot(code); s >= 0) return PropValue::Str(handlers_[s]);
  switch (code) {
    case PR_PARENT:
      return PropValue::Str(parent_ ? parent_->GetName() : std::string());
    case PR_LEFT:
      return PropValue::Int(left_);
    case PR_TOP:
      return PropValue::Int(top_);
    case PR_WIDTH:
      return PropValue::Int(width_);
    case PR_HEIGHT:
      return PropValue::Int(height_);
    case PR_COLOR:
      return PropValue::Int(color_);
    case PR_OFFSETX:
      return PropValue::Int(offsetX_);
    case PR_OFFSETY:
      return PropValue::Int(offsetY_);
    case PR_VISIBLE:
      return PropValue::Bool(visible_);
    case PR_IGNOREMOUSE:
      return PropValue::Int(ignoreMouse_);
    case PR_CURSOR:
      return PropValue::Str(cursor_);
    case PR_POSZOOMED:
      return PropValue::Bool(posZoomed_);
    case PR_CLIPLEFT:
    case PR_CLIPTOP:
    case PR_CLIPWIDTH:
    case PR_CLIPHEIGHT:
      // The four clip codes must be consecutive for code - PR_CLIPLEFT to index clip_.
      return PropValue::Int(clip_[code - PR_CLIPLEFT]);
    case PR_ANIPAUSED:
      return PropValue::Bool(AniPaused());
    case PR_PLAYING:
      // Playing means a motion exists, has not finished, and neither pause flag is set.
      return PropValue::Bool(motion_ && !motion_->Finished() && !IsPaused() && !AniPaused());
    case PR_HANDLEKEY:
      return PropValue::Bool(handleKey_);
    case PR_PLUSX:
      return PropValue::Int(plusX_);
    case PR_PLUSY:
      return PropValue::Int(plusY_);
    default:
      return TKovaComponent::GetProp(code);
  }
}

void TKovaControl::SetProp(int code, const PropValue& v) {
  if (int s = HandlerSlot(code); s >= 0) {
    handlers_[s] = v.s;
    return;
  }
  switch (code) {
    case PR_PARENT:
      // Screens never change parent. A name the owner cannot resolve is ignored, and SetParent
      // refuses cycles.
      if (!IsScreen() && owner_)
        if (TKovaControl* p = owner_->FindParent(v.s)) SetParent(p);
      break;
    case PR_LEFT:
      SetLeft(v.i);
      break;
    case PR_TOP:
      SetTop(v.i);
      break;
    case PR_WIDTH:
      SetWidth(v.i);
      break;
    case PR_HEIGHT:
      SetHeight(v.i);
      break;
    case PR_COLOR:
      SetColor(v.i);
      break;
    case PR_OFFSETX:
      SetOffsetX(v.i);
      break;
    case PR_OFFSETY:
      SetOffsetY(v.i);
      break;
    case PR_VISIBLE:
      SetVisible(v.b);
      break;
    case PR_IGNOREMOUSE:
      // Out-of-range classes are never hit; keep them out of range in the byte as well.
      ignoreMouse_ = v.i < 0 || v.i > 255 ? 255 : static_cast<uint8_t>(v.i);
      break;
    case PR_CURSOR:
      cursor_ = v.s;
      break;
    case PR_POSZOOMED:
      if (v.b != posZoomed_) {
        Invalidate();
        posZoomed_ = v.b;
        Invalidate();
      }
      break;
    case PR_CLIPLEFT:
    case PR_CLIPTOP:
    case PR_CLIPWIDTH:
    case PR_CLIPHEIGHT:
      SetClip(code - PR_CLIPLEFT, v.i);
      break;
    case PR_ANIPAUSED:
      // Only the flag changes; nothing is repainted.
      aniPaused_ = v.b;
      break;
    case PR_HANDLEKEY:
      SetHandleKey(v.b);
      break;
    case PR_PLUSX:
      SetPlus(false, v.i);
      break;
    case PR_PLUSY:
      SetPlus(true, v.i);
      break;
    default:
      TKovaComponent::SetProp(code, v);
  }
}

// ---- Drawing ----

bool TKovaControl::ClipChildRect(Rect& r) const {
  // Narrows r to this control's screen rectangle and returns false when nothing of it remains.
  r = r.Intersect(ScreenRect());
  return !r.Empty();
}

void TKovaControl::ChildInvalidated(Rect& r) {
  // At this level r is passed up the chain unchanged.
  if (parent_) parent_->ChildInvalidated(r);
}

void TKovaControl::Invalidate() {
  InvalidateRect(ScreenRect());
}

void TKovaControl::InvalidateRect(Rect r) {
  // Hidden or screenless controls add nothing. The area is cut to the parent's rectangle, then to
  // the control's own clip when it has one, and only a non-empty remainder reaches the screen's
  // dirty list.
  if (!IsVisible()) return;
  TKovaBase* s = Screen();
  if (!s) return;
  if (parent_ && !parent_->ClipChildRect(r)) return;
  if (Rect c = ClipRect(); !c.Empty()) {
    r = r.Intersect(c);
    if (r.Empty()) return;
  }
  NotifyInvalidated(r);
  s->AddDirtyRect(r);
}

void TKovaControl::Draw(TCustomDIBX& target) {
  // This level draws nothing of its own, only the children.
  DrawChildren(target);
}

void TKovaControl::DrawChildren(TCustomDIBX& target) {
  // The target's clip area, and whether an update rectangle was active, are saved first so the
  // target can be restored after each child has narrowed it.
  const Rect r0 = target.ClipArea();
  const bool hadClip = target.UpdateActive();
  const Rect r = ScreenRect().Intersect(r0);
  if (r.Empty()) return;
  // Children are drawn in list order, so later ones land on top. Each gets the update rectangle
  // cut to this control and to the child's own clip.
  for (size_t i = 0; i < children_.size(); ++i) {
    TKovaControl* c = children_[i];
    if (!c->IsVisible()) continue;
    Rect cr = r;
    if (Rect k = c->ClipRect(); !k.Empty()) cr = r.Intersect(k);
    if (cr.Empty()) continue;
    target.SetUpdateRect(cr);
    c->Draw(target);
  }
  // A previously active update rectangle is restored; otherwise the update is cleared.
  if (hadClip)
    target.SetUpdateRect(r0);
  else
    target.ClearUpdate();
}

// ---- Input ----

TKovaControl* TKovaControl::HitTest(Point p, uint8_t accepted) {
  // A hidden control, or a point outside its rectangle, ends the search for this whole subtree,
  // children included.
  if (!IsVisible() || !ScreenRect().Contains(p.x, p.y)) return nullptr;
  // Children are asked from the last, the topmost, downward, and the first hit wins; AsksChild can
  // pass a child over.
  for (size_t i = children_.size(); i-- > 0;)
    if (AsksChild(*children_[i]))
      if (TKovaControl* h = children_[i]->HitTest(p, accepted)) return h;
  // The control itself is hit only when its ignoreMouse_ class is 0 to 7 and that bit of accepted
  // is set. Class 3 with accepted 0x08 hits, and class 255 never does.
  return ignoreMouse_ <= 7 && (accepted >> ignoreMouse_) & 1 && HitsOwnArea(p) ? this : nullptr;
}

TKovaControl* TKovaControl::FindFocusTarget() {
  // Focus goes to the topmost visible descendant that takes keys, searched depth first. The
  // control itself is chosen only when no descendant qualifies, it handles keys and it is not
  // paused.
  for (size_t i = children_.size(); i-- > 0;) {
    if (!children_[i]->IsVisible()) continue;
    if (TKovaControl* f = children_[i]->FindFocusTarget()) return f;
  }
  return handleKey_ && !IsPaused() ? this : nullptr;
}

void TKovaControl::PostMouse(int code, bool withPos) {
  const std::string& h = Handler(code);
  // Without a handler or an owner nothing is posted. Position arguments are the mouse coordinates
  // relative to the control's screen position, computed in 64 bits; with no screen the mouse
  // counts as 0, 0.
  if (h.empty() || !owner_) return;
  std::vector<std::string> args;
  if (withPos) {
    TKovaBase* s = Screen();
    const int64_t mx = s ? s->mouseX : 0, my = s ? s->mouseY : 0;
    args.push_back(std::to_string(mx - ScreenLeft()));
    args.push_back(std::to_string(my - ScreenTop()));
  }
  owner_->Events().Post(Id(), h, std::move(args), static_cast<uint8_t>(code));
}

void TKovaControl::DoLButtonDown() {
  TKovaBase* s = Screen();
  // Only classes 0 and 4 take the left button. The event is posted, and the left capture bit set,
  // only for a non-screen control that is neither paused nor busy and has no left-down still
  // queued. A control that accepts but is blocked still clears leftClick.
  const bool accepts = ignoreMouse_ == 0 || ignoreMouse_ == 4;
  if (accepts && !IsPaused() && owner_ && !owner_->Events().Has(Id(), PR_ONLBTNDOWN) &&
      !IsScreen() && !IsBusy()) {
    PostMouse(PR_ONLBTNDOWN, true);
    if (s) {
      s->capture |= TKovaBase::kCaptureLeft;
      s->leftClick = false;
    }
  } else if (!IsScreen() && accepts && s) {
    s->leftClick = false;
  }
}

void TKovaControl::DoRButtonDown() {
  TKovaBase* s = Screen();
  // Works like the left button, with classes 0 and 3 and the right capture bit.
  const bool accepts = ignoreMouse_ == 0 || ignoreMouse_ == 3;
  if (accepts && !IsPaused() && owner_ && !owner_->Events().Has(Id(), PR_ONRBTNDOWN) &&
      !IsScreen() && !IsBusy()) {
    PostMouse(PR_ONRBTNDOWN, true);
    if (s) {
      s->capture |= TKovaBase::kCaptureRight;
      s->rightClick = false;
    }
  } else if (!IsScreen() && accepts && s) {
    s->rightClick = false;
  }
}

void TKovaControl::DoLButtonUp() {
  // Busy controls ignore the release. Otherwise the up handler, when set, is posted even while
  // paused, and the capture bit is cleared.
  if (IsBusy()) return;
  PostMouse(PR_ONLBTNUP, true);
  if (TKovaBase* s = Screen()) s->capture &= ~TKovaBase::kCaptureLeft;
}

void TKovaControl::DoRButtonUp() {
  if (IsBusy()) return;
  PostMouse(PR_ONRBTNUP, true);
  if (TKovaBase* s = Screen()) s->capture &= ~TKovaBase::kCaptureRight;
}

void TKovaControl::DoMouseMove() {
  // At most one move event per control waits in the queue.
  if (owner_ && !owner_->Events().Has(Id(), PR_ONMOUSEMOVE) && !IsBusy())
    PostMouse(PR_ONMOUSEMOVE, true);
}

void TKovaControl::DoMouseIn() {
  if (!IsBusy()) PostMouse(PR_ONMOUSEIN, false);
}

void TKovaControl::DoMouseOut() {
  if (!IsBusy()) PostMouse(PR_ONMOUSEOUT, false);
}

void TKovaControl::PostKey(int code) {
  // Key events are posted only for a non-screen control that has a handler, is neither paused nor
  // busy, and has no event of the same code still queued.
  if (!owner_ || Handler(code).empty() || IsPaused() || owner_->Events().Has(Id(), code) ||
      IsScreen() || IsBusy())
    return;
  owner_->Events().Post(Id(), Handler(code), {}, static_cast<uint8_t>(code));
}

void TKovaControl::DoKeyDown() {
  PostKey(PR_ONKEYDOWN);
}
void TKovaControl::DoKeyUp() {
  PostKey(PR_ONKEYUP);
}
void TKovaControl::DoKeyRepeat() {
  PostKey(PR_ONKEYREPEAT);
}

// ---- Persistence ----

void TKovaControl::SaveToStream(ByteWriter& w) const {
  // The layout must match LoadFromStream field for field. handleKey_ sits between handlers 8 and 9
  // because the loader gates it and handlers 9 to 13 by the same version.
  TKovaComponent::SaveToStream(w);
  for (int32_t v : {left_, top_, width_, height_, offsetX_, offsetY_})
    w.I32(v);
  w.U8(posZoomed_);
  for (int32_t v : {motionX_, motionY_, plusX_, plusY_})
    w.I32(v);
  for (int32_t v : clip_)
    w.I32(v);
  w.U8(aniPaused_);
  w.U8(visible_);
  w.I32(color_);
  for (int32_t v : reserved_)
    w.I32(v);
  w.U8(ignoreMouse_);
  WriteSceneString(w, cursor_);
  for (int i = 0; i < 9; ++i)
    WriteSceneString(w, handlers_[i]);
  w.U8(handleKey_);
  for (int i = 9; i < 14; ++i)
    WriteSceneString(w, handlers_[i]);
  std::vector<const TKovaControl*> saved;
  // Scrapped children, children of type LT_NONE and internal ones are not saved. Each saved child
  // is written as its type byte followed by its own stream.
  for (const TKovaControl* c : children_)
    if (!c->IsScrapped() && c->GetCompoType() != LT_NONE && !IsInternalName(c->GetName()))
      saved.push_back(c);
  w.I32(static_cast<int32_t>(saved.size()));
  for (const TKovaControl* c : saved) {
    w.U8(static_cast<uint8_t>(c->GetCompoType()));
    c->SaveToStream(w);
  }
}

void TKovaControl::LoadFromStream(ByteReader& r, int version, int depth) {
  TKovaComponent::LoadFromStream(r, version, depth);
  for (int32_t* f : {&left_, &top_, &width_, &height_, &offsetX_, &offsetY_})
    *f = r.I32();
  posZoomed_ = r.U8() != 0;
  // Fields missing from older versions keep their current values: motion and plus values below
  // 130, clip and pause up to 103, the second handler up to 101, and key handling with the last
  // five handlers up to 117.
  if (version >= 130)
    for (int32_t* f : {&motionX_, &motionY_, &plusX_, &plusY_})
      *f = r.I32();
  if (version > 103) {
    for (int32_t& v : clip_)
      v = r.I32();
    aniPaused_ = r.U8() != 0;
  }
  visible_ = r.U8() != 0;
  color_ = r.I32();
  for (int32_t& v : reserved_)
    v = r.I32();
  ignoreMouse_ = r.U8();
  cursor_ = ReadSceneString(r);
  handlers_[0] = ReadSceneString(r);
  if (version > 101) handlers_[1] = ReadSceneString(r);
  for (int i = 2; i < 9; ++i)
    handlers_[i] = ReadSceneString(r);
  if (version > 117) {
    handleKey_ = r.U8() != 0;
    for (int i = 9; i < 14; ++i)
      handlers_[i] = ReadSceneString(r);
  }
  const size_t countAt = r.Pos();
  // Before anything is created, the count is checked against the bytes left, at 33 bytes at least
  // per child. Nesting deeper than kMaxSceneDepth is reported at the count's offset.
  const uint32_t n = r.Count(static_cast<uint32_t>(r.I32()), 1 + 4 + 4 + 24, "child");
  if (n > 0 && depth + 1 > kMaxSceneDepth) r.FailAt(countAt, "children nested too deeply");
  for (uint32_t i = 0; i < n; ++i) {
    const size_t at = r.Pos();
    // The top bit of the type byte is dropped. A type that is not a control type, or that the
    // owner cannot create as a control, is reported at the type byte's offset.
    const int type = r.U8() & 0x7F;
    if (!owner_ || !IsControlType(owner_->Types(), type)) r.FailAt(at, "bad child type " + std::to_string(type));
    TKovaObject* child = owner_->CreateByType(type);
    if (!child || !child->AsControl()) r.FailAt(at, "bad child type " + std::to_string(type));
    // The child is attached before it loads, so it is already in the tree while loading. Its place
    // among siblings is set by the final sort, because loading changes its name and priority.
    child->AsControl()->SetParent(this);
    child->LoadFromStream(r, version, depth + 1);
  }
  SortChildren();
}

// ---------------------------------------------------------------------------------------------
// TTimerList

void TTimerList::Post(uint32_t sender, const std::string& handler, std::vector<std::string> args,
                      uint8_t code) {
  // Events are appended, so the queue runs in posting order; the level is not set here.
  QueuedEvent e;
  e.handler = handler;
  e.args = std::move(args);
  e.sender = sender;
  e.code = code;
  items_.push_back(std::move(e));
  Note("post", items_.back());
}

const QueuedEvent* TTimerList::FindPending(uint32_t sender, uint8_t code) const {
  // Matches any level, waiting or running, and returns the first match.
  for (const QueuedEvent& e : items_)
    if (e.sender == sender && e.code == code) return &e;
  return nullptr;
}

QueuedEvent* TTimerList::FirstPending() {
  // Level 0 marks an event still waiting, so the first such event is the oldest one waiting.
  for (QueuedEvent& e : items_)
    if (e.level == 0) return &e;
  return nullptr;
}

void TTimerList::RemovePendingOf(uint32_t sender) {
  // Only the sender's waiting events are dropped; its running ones stay.
  items_.remove_if([&](const QueuedEvent& e) {
    if (e.sender != sender || e.level != 0) return false;
    Note("drop", e);
    return true;
  });
}

void TTimerList::RemoveLevel(int32_t level) {
  // Removes every event running at exactly this level.
  items_.remove_if([&](const QueuedEvent& e) {
    if (e.level != level) return false;
    Note("done", e);
    return true;
  });
}

void TTimerList::RemoveRunning() {
  // Removes every event whose level is not 0, keeping only those still waiting.
  items_.remove_if([&](const QueuedEvent& e) {
    if (e.level == 0) return false;
    Note("done", e);
    return true;
  });
}

void TTimerList::Remove(const QueuedEvent& ev) {
  // Matches by address, so only that element goes, even when another event has equal fields.
  items_.remove_if([&](const QueuedEvent& e) {
    if (&e != &ev) return false;
    Note("drop", e);
    return true;
  });
}

void TTimerList::SaveToStream(ByteWriter& w, const TKovaBaseList& scene) const {
  // Senders are written as object names, and LoadFromStream maps them back to ids.
  w.I32(static_cast<int32_t>(items_.size()));
  for (const QueuedEvent& e : items_) {
    WriteSceneString(w, e.handler);
    WriteSceneString(w, const_cast<TKovaBaseList&>(scene).ObjectName(e.sender));
    w.U8(e.code);
    w.I32(e.level);
    TArrayString a;
    for (const std::string& s : e.args)
      a.Add(s);
    a.Write(w);
  }
}

void TTimerList::LoadFromStream(ByteReader& r, int version, TKovaBaseList& scene) {
  items_.clear();
  // A minimum of 14 bytes per event bounds the count before anything is read.
  const uint32_t n = r.Count(static_cast<uint32_t>(r.I32()), 4 + 4 + 1 + 1 + 4, "event");
  for (uint32_t i = 0; i < n; ++i) {
    QueuedEvent e;
    e.handler = ReadSceneString(r);
    std::string sender = ReadSceneString(r);
    e.code = r.U8();
    // Versions above 113 store the level as a 32-bit value; older ones store a byte flag, read as
    // level 0 or 1.
    e.level = version > 113 ? r.I32() : (r.U8() != 0 ? 1 : 0);
    e.args = TArrayString::Read(r).Items();
    // An empty or unknown sender name leaves the sender at its default, and the event is still
    // queued.
    if (!sender.empty()) {
      if (TKovaObject* o = scene.FirstNamed(sender)) e.sender = o->Id();
    }
    items_.push_back(std::move(e));
  }
}

}  // namespace kova
