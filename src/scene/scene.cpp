/*
 * Keeps a scene of two screens and the objects registered into it. Objects are owned by a slot
 * vector, found by id through a map and by name through an index kept in creation order, and
 * controls hang from a screen through parent and child links. Each frame the player calls
 * ProcessInput, which turns raw input into key state, mouse hits, focus and queued events. It then
 * calls Update, which runs objects over a snapshot of ids and deletes those marked pending, and
 * then Draw, which paints dirty rectangles and steps any transition. Loading parses a save into a
 * fresh scene and swaps its state in only after the parse returns.
 */
#include "scene/scene.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "common/effect_random.h"
#include "scene/control_types.h"
#include "scene/services.h"

namespace kova {

// A null scene, or one without services or without a random source, gets the shared zero source.
EffectRandom& EffectRandomOf(const TKovaBaseList* scene) {
  SceneServices* services = scene ? scene->Services() : nullptr;
  if (services && services->effectRandom) return *services->effectRandom;
  // Stateless, so one for every scene without services is no shared state.
  static ZeroEffectRandom zeros;
  return zeros;
}
namespace {

// Index 0 and 1 match the screen index. The lookups below compare names against these, and
// ParseSave puts them back on loaded screens.
const std::string kScreenName[2] = {std::string("\x01"
                                                "BASE0"),
                                    std::string("\x01"
                                                "BASE1")};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TKovaBase

TKovaBase::TKovaBase(TKovaBaseList* owner, int index) : TKovaControl(owner), index_(index) {
  // MakeScreens registers screens with named left false, so NameChanged ignores them and they
  // never enter the name index.
  SetNameRaw(kScreenName[index]);
  SetId(owner->NewId());
}

// The logical size keeps the requested values, while the surface is at least 1x1 at 32 bits.
// SetSize(0, 480) leaves width_ 0 with a 1x480 surface, and AddDirtyRect then drops every
// rectangle.
void TKovaBase::SetSize(int32_t w, int32_t h) {
  width_ = w;
  height_ = h;
  surface_.SetSize(std::max(w, 1), std::max(h, 1), 32);
}

// Dirty rectangles are clipped to the logical size; one that falls fully outside is not recorded.
void TKovaBase::AddDirtyRect(const Rect& r) {
  const Rect c = r.Intersect({0, 0, width_, height_});
  if (!c.Empty()) dirty_.Add(c);
}

// Each dirty rectangle clipped to the target becomes the update rect, and the fill and children
// draw within it. Children therefore draw once per rectangle. A negative color_ skips the
// background fill. The dirty list is left as it is; ClearDirty empties it.
void TKovaBase::DrawDirty(TCustomDIBX& target) {
  if (!visible_) return;
  const Rect bounds = target.Bounds();
  for (const Rect& d : dirty_.Rects()) {
    const Rect dr = d.Intersect(bounds);
    if (dr.Empty()) continue;
    target.SetUpdateRect(dr);
    if (color_ >= 0) {
      Rect area = ScreenRect();
      if (Rect c = ClipRect(); !c.Empty()) area = area.Intersect(c);
      target.FillRect(area, static_cast<uint32_t>(target.NativeColor(color_)));
    }
    DrawChildren(target);
  }
  target.ClearUpdate();
}

// ---------------------------------------------------------------------------------------------
// TKovaList

bool TKovaList::Add(const TKovaControl& c) {
  // Ids stay unique and keep their insertion order; InputLayer relies on that order by scanning
  // from the back, so the latest added closer wins.
  if (Contains(c.Id())) return false;
  ids_.push_back(c.Id());
  return true;
}

void TKovaList::Remove(uint32_t id) {
  std::erase(ids_, id);
}

bool TKovaList::Contains(uint32_t id) const {
  return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
}

// ---------------------------------------------------------------------------------------------
// TKovaBaseList

TKovaBaseList::TKovaBaseList(const ControlTypes& types, int32_t width, int32_t height)
    : TKovaBaseList(types, width, height, 1) {}

// The scene takes an id before its screens are made, so the screens number after it. ParseSave
// passes the current nextId_ here so that a fresh scene continues the numbering.
TKovaBaseList::TKovaBaseList(const ControlTypes& types, int32_t width, int32_t height,
                             uint32_t firstId)
    : TKovaComponent(nullptr), types_(types), width_(width), height_(height), nextId_(firstId) {
  SetId(NewId());
  MakeScreens();
}

TKovaBaseList::~TKovaBaseList() = default;

// Old screen ids leave byId_ before the new screens register. The kNoSlot entry keeps screens out
// of slots_, so they are not in LiveIds, not saved as components, and DeleteObject refuses them.
void TKovaBaseList::MakeScreens() {
  for (int i = 0; i < 2; ++i) {
    if (screens_[i]) byId_.erase(screens_[i]->Id());
    auto s = std::make_unique<TKovaBase>(this, i);
    s->SetSize(width_, height_);
    byId_[s->Id()] = {s.get(), kNoSlot, false};
    screens_[i] = std::move(s);
  }
}

// Both screens are marked fully dirty, so the next Draw repaints them whole at the new size.
void TKovaBaseList::SetSize(int32_t w, int32_t h) {
  width_ = w;
  height_ = h;
  for (auto& s : screens_) {
    s->SetSize(w, h);
    s->AddFullDirty();
  }
}

// The slot index is slots_.size() taken before the push. Until IndexName runs, named stays false,
// so a rename during Create is not indexed twice.
void TKovaBaseList::Adopt(std::unique_ptr<TKovaObject> o) {
  // The id comes first, so that a type may enter id lists (right-click closers) in Create.
  // Create names the object directly; the name index takes it below.
  o->SetId(NewId());
  TKovaObject& obj = *o;
  byId_[obj.Id()] = {&obj, slots_.size(), false};
  slots_.push_back(std::move(o));
  ++live_;
  obj.Create();
  IndexName(obj, obj.GetName());
  byId_[obj.Id()].named = true;
  // An object made during an Update pass joins that pass's snapshot and updates in the same frame.
  if (updateVisit_) updateVisit_->push_back(obj.Id());
}

uint32_t TKovaBaseList::RegisterObject(std::unique_ptr<TKovaObject> obj) {
  // The pointer is taken before the move because the unique_ptr is empty afterwards.
  TKovaObject* raw = obj.get();
  Adopt(std::move(obj));
  return raw->Id();
}

namespace {

const std::string kAutoPrefix = "object";

// N of a name "objectN" as AutoName writes it (no sign, no leading zeros); none for others.
std::optional<uint64_t> AutoNumber(const std::string& name) {
  // At least one character must follow the prefix, so "object" alone has no number.
  if (name.size() <= kAutoPrefix.size() || name.compare(0, kAutoPrefix.size(), kAutoPrefix) != 0)
    return std::nullopt;
  const std::string_view digits = std::string_view(name).substr(kAutoPrefix.size());
  // "object0" is accepted and "object07" is rejected, matching what AutoName writes.
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  uint64_t n = 0;
  // Every character must be consumed and the value must fit: "object12a", "object-1" and a
  // 25-digit number all give none.
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

}  // namespace

void TKovaBaseList::IndexName(TKovaObject& o, const std::string& name) {
  if (name.empty()) return;
  // operator[] creates the entry when absent, so holders is empty exactly when the name had no
  // holder. That is when a freed auto number stops being free.
  std::vector<TKovaObject*>& holders = names_[name];
  if (holders.empty())
    if (auto n = AutoNumber(name); n && *n < autoScanned_) autoFree_.erase(*n);
  // Ids follow creation, so the earliest created holder stays first.
  auto at = std::upper_bound(holders.begin(), holders.end(), o.Id(),
                             [](uint32_t id, const TKovaObject* h) { return id < h->Id(); });
  // upper_bound on the id keeps holders sorted by ascending id, so front() is the earliest created
  // holder.
  holders.insert(at, &o);
}

// When the last holder leaves, the entry is erased and an auto number below autoScanned_ becomes
// free again. With autoScanned_ at 5, deleting the only "object2" adds 2 to autoFree_, and
// AutoName next returns "object2".
void TKovaBaseList::UnindexName(TKovaObject& o, const std::string& name) {
  auto it = name.empty() ? names_.end() : names_.find(name);
  if (it == names_.end()) return;
  std::erase(it->second, &o);
  if (!it->second.empty()) return;
  names_.erase(it);
  if (auto n = AutoNumber(name); n && *n < autoScanned_) autoFree_.insert(*n);
}

void TKovaBaseList::NameChanged(TKovaObject& o, const std::string& from, const std::string& to) {
  auto it = byId_.find(o.Id());
  // byId_ is checked rather than the object, because a screen or an object still in Create must
  // not be indexed.
  if (it == byId_.end() || !it->second.named) return;  // screens, and objects still in Create
  UnindexName(o, from);
  IndexName(o, to);
}

TKovaObject* TKovaBaseList::Get(uint32_t id) const {
  // Id 0 means no object; ids handed out start above it.
  if (id == 0) return nullptr;
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second.object;
}

TKovaObject* TKovaBaseList::GetObject(int i) const {
  // Compaction first makes slot positions dense and in creation order. i must lie in 0 up to the
  // live count minus one.
  if (holes_) Compact();
  return slots_[static_cast<size_t>(i)].get();
}

// Live slots keep their relative order, and each moved object's slot number in byId_ is updated to
// its new position.
void TKovaBaseList::Compact() const {
  size_t w = 0;
  for (size_t r = 0; r < slots_.size(); ++r) {
    if (!slots_[r]) continue;
    if (w != r) slots_[w] = std::move(slots_[r]);
    byId_[slots_[w]->Id()].slot = w;
    ++w;
  }
  slots_.resize(w);
  holes_ = 0;
}

// The ids come in slot order, that is creation order, and the snapshot stays valid while objects
// are deleted.
std::vector<uint32_t> TKovaBaseList::LiveIds() const {
  std::vector<uint32_t> ids;
  ids.reserve(live_);
  for (const auto& o : slots_)
    if (o) ids.push_back(o->Id());
  return ids;
}

// Hardened: an empty name is never found, so nameless objects never clash or replace each other.
TKovaObject* TKovaBaseList::FirstNamed(const std::string& name) const {
  auto it = name.empty() ? names_.end() : names_.find(name);
  // Names with no holders are erased, so front() is never taken on an empty vector. Unlike
  // FindObjectByName, pending objects can be returned here.
  return it == names_.end() ? nullptr : it->second.front();
}

// The names are appended to list, which is not cleared, and the count added is returned. A null
// parent adds none. Type 0 means any type. When the parent is the scene itself, every non-pending
// object is listed; otherwise only controls whose direct parent is that parent are listed.
int TKovaBaseList::ListNames(std::vector<std::string>& list, int type,
                             const TKovaObject* parent) const {
  if (!parent) return 0;
  int n = 0;
  for (const auto& o : slots_) {
    if (!o || IsPending(o.get()) || (type != 0 && o->GetCompoType() != type)) continue;
    if (parent != this) {
      const TKovaControl* c = o->AsControl();
      if (!c || c->Parent() != parent) continue;
    }
    list.push_back(o->GetName());
    ++n;
  }
  return n;
}

// The newest closer that is an idle, visible, non-pending control takes input; otherwise the
// active screen does.
const TKovaObject* TKovaBaseList::InputLayer() {
  const std::vector<uint32_t>& closers = rightClickClosers_.Ids();
  for (auto it = closers.rbegin(); it != closers.rend(); ++it) {
    const TKovaObject* o = Get(*it);
    if (o && !o->IsBusy() && !IsPending(o) && o->AsControl() && o->AsControl()->IsVisible())
      return o;
  }
  return &ActiveScreen();
}

// The smallest freed number is reused first. Otherwise the scan moves autoScanned_ past taken
// names for good. With "object0" and "object1" taken, it ends at 2 and returns "object2". The name
// is not reserved, so two calls without indexing in between return the same name.
std::string TKovaBaseList::AutoName() const {
  if (!autoFree_.empty()) return kAutoPrefix + std::to_string(*autoFree_.begin());
  while (names_.contains(kAutoPrefix + std::to_string(autoScanned_)))
    ++autoScanned_;
  return kAutoPrefix + std::to_string(autoScanned_);
}

// Each call scans from 0 with no cache, so it costs as many lookups as there are taken consecutive
// names.
std::string TKovaBaseList::UniqueName(const std::string& prefix) const {
  for (uint64_t n = 0;; ++n)
    if (!names_.contains(prefix + std::to_string(n))) return prefix + std::to_string(n);
}

// Pending objects wait for deletion at the end of Update. Meanwhile name lookups, listings, input
// layering and saves skip them.
bool TKovaBaseList::IsPending(const TKovaObject* o) const {
  return pendingSet_.contains(o->Id());
}

void TKovaBaseList::MarkPending(TKovaObject* o) {
  // Id 0 is never marked. The set rejects repeats while pending_ keeps the order of first marking,
  // which is the order Update deletes them in.
  if (o->Id() && pendingSet_.insert(o->Id()).second) pending_.push_back(o->Id());
}

TKovaObject* TKovaBaseList::FindObjectByName(const std::string& name) {
  // An empty name or the first screen's name gives the active screen, whichever index it has. A
  // lone "\x01" or the second screen's name gives the inactive one.
  if (name.empty() || name == kScreenName[0]) return &ActiveScreen();
  if (name == "\x01" || name == kScreenName[1]) return screens_[1 - activeIndex_].get();
  auto it = names_.find(name);
  if (it == names_.end()) return nullptr;
  for (TKovaObject* o : it->second)
    if (!IsPending(o)) return o;
  return nullptr;
}

// Unlike FindObjectByName, the two screen names map to fixed screens here, and only a non-pending
// control can be returned.
TKovaControl* TKovaBaseList::FindParent(const std::string& name) {
  if (name.empty()) return &ActiveScreen();
  if (name == "\x01") return screens_[1 - activeIndex_].get();
  if (name == kScreenName[0]) return screens_[0].get();
  if (name == kScreenName[1]) return screens_[1].get();
  auto it = names_.find(name);
  if (it == names_.end()) return nullptr;
  for (TKovaObject* o : it->second)
    if (o->AsControl() && !IsPending(o)) return o->AsControl();
  return nullptr;
}

TKovaObject* TKovaBaseList::CreateByType(int type) {
  // The high bit of the type is dropped, so 0x83 makes type 3. When the factory gives nothing,
  // nothing is registered and the result is null.
  std::unique_ptr<TKovaObject> o = types_.Make(type & 0x7F, this);
  if (!o) return nullptr;
  TKovaObject* raw = o.get();
  Adopt(std::move(o));
  return raw;
}

// Every reference the scene keeps to the id is cleared. Losing focus requests a refocus on the
// next ProcessInput, and hover loss also drops any mouse capture on that screen.
void TKovaBaseList::Forget(TKovaObject* o) {
  const uint32_t id = o->Id();
  if (focus_ == id) {
    focus_ = 0;
    refocus_ = true;
  }
  for (auto& s : screens_)
    if (s->hover == id) {
      s->hover = 0;
      s->capture = 0;
    }
  rightClickClosers_.Remove(id);
  events_.RemovePendingOf(id);
}

// Null, an unknown id, a stale pointer and screens are all ignored.
void TKovaBaseList::DeleteObject(TKovaObject* o) {
  if (!o) return;
  auto found = byId_.find(o->Id());
  // The screens live as long as the scene.
  if (found == byId_.end() || found->second.object != o || found->second.slot == kNoSlot) return;
  if (TKovaControl* c = o->AsControl()) {
    // The child list is copied because each child's delete removes it from children_.
    const std::vector<TKovaControl*> kids = c->children_;
    for (TKovaControl* k : kids)
      DeleteObject(k);
    if (c->parent_) {
      // The control is invalidated before detaching, so the area it covered is repainted.
      c->Invalidate();
      c->parent_->RemoveChild(c);
      c->parent_ = nullptr;
    }
  }
  Forget(o);
  found = byId_.find(o->Id());  // the children's deletes may have moved it
  const Entry e = found->second;
  byId_.erase(found);
  if (e.named) UnindexName(*o, o->GetName());
  pendingSet_.erase(o->Id());
  // The object moves into a local and is destroyed when the function returns, after all
  // bookkeeping. Its slot stays null and counts as a hole.
  const std::unique_ptr<TKovaObject> gone = std::move(slots_[e.slot]);
  --live_;
  ++holes_;
  // Compaction waits until holes exceed both 64 and the live count. 65 holes with 40 live
  // compacts; 65 holes with 100 live does not.
  if (holes_ > 64 && holes_ > live_) Compact();
}

// ---- Frame phases ----

void TKovaBaseList::KeyEvent(int code, bool down) {
  // A repeated down while the key is held, or an up while it is released, changes nothing.
  if (code < 0 || code >= 256 || (keyDown_[code] != 0) == down) return;
  keyDown_[code] = down;
  keyTrigger_[code] = down;
  if (down) {
    keyRepeat_[code] = kRepeatDelay;
    keyDownHappened_ = keyRepeatHappened_ = true;
  } else {
    keyUpHappened_ = true;
  }
}

void TKovaBaseList::ClearKeys() {
  keyDown_.fill(0);
  keyPressAccum_.fill(0);
  keyTrigger_.fill(0);
  keyRepeat_.fill(0);
  keyDownHappened_ = keyUpHappened_ = keyRepeatHappened_ = false;
}

// The mouse position goes to both screens, and a change marks them moved. Button 0 is left and any
// other is right. Held state applies to both screens, but a new press is flagged only on the
// active screen.
void TKovaBaseList::ApplyInput(const InputFrame& in) {
  if (in.hasMouse)
    for (auto& s : screens_) {
      if (s->mouseX != in.mouseX || s->mouseY != in.mouseY) s->moved = true;
      s->mouseX = in.mouseX;
      s->mouseY = in.mouseY;
    }
  for (auto [button, down] : in.buttons) {
    // An inactive player takes no presses; releases still apply.
    if (down && !in.active) continue;
    for (auto& s : screens_)
      (button == 0 ? s->leftHeld : s->rightHeld) = down;
    if (down) (button == 0 ? ActiveScreen().leftPressNew : ActiveScreen().rightPressNew) = true;
  }
  if (in.wheelUp > 0) ActiveScreen().wheelUpNew = true;
  if (in.wheelDown > 0) ActiveScreen().wheelDownNew = true;
  for (auto [code, down] : in.keys) {
    if (code < 0 || code >= 256) continue;
    if (down && !in.active) continue;
    KeyEvent(code, down);
    // keyPressAccum_ remembers a press even if the key is released within the same frame.
    if (down) keyPressAccum_[code] = 1;
  }
}

// The order matters. Refocus runs before dispatch, key snapshots are taken before any handler
// runs, mouse dispatch may move focus before typing and key events reach it, and the repeat
// countdown runs last for the next frame.
void TKovaBaseList::ProcessInput(const InputFrame& in, int32_t deltaMs) {
  frameDelta_ = deltaMs;
  ApplyInput(in);
  if (refocus_) {
    SetFocus(ActiveScreen().FindFocusTarget());
    refocus_ = false;
  }
  // These copies are what handlers see this frame; the accumulator starts empty for the next
  // input.
  keyPressed_ = keyPressAccum_;
  keyPressAccum_.fill(0);
  keyTriggered_ = keyTrigger_;
  MouseDispatch(ActiveScreen());
  if (in.active)
    for (const FieldInput& t : in.typing)
      if (TKovaControl* f = Focus()) f->TakeTyping(t);
  if (TKovaControl* f = Focus(); f && f->HandleKey()) {
    if (keyDownHappened_) f->DoKeyDown();
    // Each later event first checks that the focus still exists, since an earlier handler may have
    // deleted it.
    if (keyRepeatHappened_ && Get(f->Id())) f->DoKeyRepeat();
    if (keyUpHappened_ && Get(f->Id())) f->DoKeyUp();
  }
  keyDownHappened_ = keyUpHappened_ = keyRepeatHappened_ = false;
  // The countdown runs for held keys. With 10 ms left and a 16 ms frame it reaches -6, sets the
  // trigger for next frame, and restarts at -6 plus kRepeatInterval.
  for (int c = 0; c < 256; ++c) {
    if (!keyDown_[c]) continue;
    keyRepeat_[c] -= deltaMs;
    keyTrigger_[c] = keyRepeat_[c] <= 0;
    if (keyRepeat_[c] <= 0) {
      keyRepeat_[c] += kRepeatInterval;
      keyRepeatHappened_ = true;
    }
  }
}

void TKovaBaseList::MouseDispatch(TKovaBase& s) {
  // New presses latch into this frame's click flags and are cleared so that each press is seen
  // once.
  s.leftClick = s.leftPressNew;
  s.rightClick = s.rightPressNew;
  s.wheelDown = s.wheelDownNew;
  s.wheelUp = s.wheelUpNew;
  s.leftPressNew = s.rightPressNew = s.wheelDownNew = s.wheelUpNew = false;

  auto control = [&](uint32_t id) -> TKovaControl* {
    TKovaObject* o = Get(id);
    return o ? o->AsControl() : nullptr;
  };
  // An open menu or map image on this screen takes the right press before anything else.
  if (s.rightClick) {
    // The ids are copied because CloseByRightClick may change the closer list. Scanning runs
    // oldest first, and the first closer that accepts consumes the right click.
    const std::vector<uint32_t> closers = rightClickClosers_.Ids();
    for (uint32_t id : closers) {
      TKovaControl* c = control(id);
      if (c && c->GetProp(PR_RCLICKSCRAP).b && c->IsVisible() && c->Screen() == &s &&
          !c->IsPaused() && (c->IgnoreMouse() == 0 || c->IgnoreMouse() == 3) &&
          c->CloseByRightClick()) {
        s.rightClick = false;
        break;
      }
    }
  }
  // While a button is captured, hit testing is skipped and the hovered control alone gets the
  // release, moves and CaptureTick. Only one release is handled per frame. If the control is gone,
  // control() yields null and normal hit testing follows.
  if (s.capture) {
    if (TKovaControl* h = control(s.hover)) {
      if ((s.capture & TKovaBase::kCaptureLeft) && !s.leftHeld) {
        h->DoLButtonUp();
        s.capture &= ~TKovaBase::kCaptureLeft;
      } else if ((s.capture & TKovaBase::kCaptureRight) && !s.rightHeld) {
        h->DoRButtonUp();
        s.capture &= ~TKovaBase::kCaptureRight;
      }
      if (s.moved && (h = control(s.hover))) h->DoMouseMove();
      if ((h = control(s.hover))) h->CaptureTick();
      s.moved = false;
      return;
    }
  }
  // A left click takes priority over a right click, and without either the hit test asks for hover
  // targets.
  const uint8_t accepted = s.leftClick ? kHitLeft : s.rightClick ? kHitRight : kHitHover;
  TKovaControl* h = s.HitTest({s.mouseX, s.mouseY}, accepted);
  s.capture = 0;
  uint32_t hid = h ? h->Id() : 0;
  ShowCursorFor(s, h);
  if (h) {
    if (s.leftClick) {
      h->DoLButtonDown();
      // The control is looked up again because the press handler may delete it. Only an unpaused
      // control that handles keys takes focus.
      if ((h = control(hid)) && !h->IsPaused() && h->HandleKey()) SetFocus(h);
    } else if (s.rightClick) {
      h->DoRButtonDown();
    } else if (s.wheelDown || s.wheelUp) {
      const int code = s.wheelDown ? PR_ONWHEELDOWN : PR_ONWHEELUP;
      const std::string& handler = h->Handler(code);
      // The wheel event is posted only when the control has a handler, is not busy and has none of
      // that code already queued.
      if (!handler.empty() && !h->IsBusy() && !events_.Has(hid, code))
        events_.Post(hid, handler, {}, static_cast<uint8_t>(code));
    }
    h = control(hid);
    if (!h) hid = 0;
  }
  // The previous hover gets mouse-out first, and the new target is rechecked since that handler
  // may delete it.
  if (TKovaControl* prev = control(s.hover); prev && s.hover != hid) {
    prev->DoMouseOut();
    h = control(hid);
    if (!h) hid = 0;
  }
  if (h && (s.moved || s.hover != hid)) {
    if (s.hover != hid) h->DoMouseIn();
    if ((h = control(hid))) h->DoMouseMove();
  }
  // Hover keeps only an id that still names a control, so a deleted target leaves 0.
  s.hover = control(hid) ? hid : 0;
  s.moved = false;
}

void TKovaBaseList::ShowCursorFor(TKovaBase& s, const TKovaControl* h) {
  if (!cursorHost_) return;
  // Empty space shows what an object without a cursor of its own shows.
  std::string f = h ? h->GetEffectiveCursor() : std::string();
  // cursorSlot_ caches the last loaded file. A control asking for the file already loaded skips
  // LoadCursor and only switches the custom cursor on if it is off.
  if (f.empty()) f = cursorHost_->DefaultCursor();
  if (!f.empty() && f != cursorSlot_ && !failedCursors_.count(f)) {
    if (cursorHost_->LoadCursor(f)) {
      cursorSlot_ = f;
      s.cursorFile = f;
      cursorCustom_ = true;
      cursorHost_->ShowCustom(true);
      return;
    }
    // Hardened: a cursor file that fails is tried once, because reloading it every frame would
    // read the file again and again.
    failedCursors_.insert(f);
  }
  // A file that failed to load leaves the slot showing whatever it held.
  const bool custom = !f.empty();
  if (custom != cursorCustom_) {
    cursorCustom_ = custom;
    cursorHost_->ShowCustom(custom);
  }
}

// Update returns false in every case.
bool TKovaBaseList::Update() {
  for (auto& s : screens_)
    s->Update();  // their motion only; a screen is never deleted
  // Hardened: the pass visits a snapshot of ids, so every live object updates exactly once even
  // when objects delete themselves or others.
  std::vector<uint32_t> visit = LiveIds();
  updateVisit_ = &visit;
  for (size_t i = 0; i < visit.size(); ++i) {
    // A null lookup means the object was deleted earlier in this pass.
    TKovaObject* o = Get(visit[i]);
    if (!o) continue;  // deleted earlier in this pass
    const uint32_t id = o->Id();
    // Paused objects post no idle events either.
    if (!o->OnIdle().empty() && !o->IsInCabinet() && !o->IsBusy() && !o->IsPaused() &&
        !events_.Has(id, PR_ONIDLE))
      events_.Post(id, o->OnIdle(), {}, PR_ONIDLE);
    if (o->IsPaused() || IsPending(o) || o->IsInCabinet()) continue;
    if (o->Update()) DeleteObject(o);
  }
  updateVisit_ = nullptr;
  // Deletions run only after the pass, so objects marked during it stay allocated until every
  // object has updated. An id already gone gives null, which DeleteObject ignores.
  const std::vector<uint32_t> pending = std::move(pending_);
  pending_.clear();
  pendingSet_.clear();
  for (uint32_t id : pending)
    DeleteObject(Get(id));
  return false;
}

// The inactive screen always paints into its own surface. The active one paints straight to the
// display unless a transition runs, in which case it paints into its surface for the transition to
// combine.
void TKovaBaseList::Draw(TCustomDIBX& display) {
  transitionRect_ = {};
  for (int i = 0; i < 2; ++i) {
    TKovaBase& s = *screens_[i];
    s.DrawDirty(i == activeIndex_ && !transition_ ? display : s.Surface());
  }
  if (transition_) {
    transition_->Step();
    transitionRect_ = transition_->UpdateRect();
  }
}

// The active index changes on every call. A transition is rebuilt only when forced or when a
// nonzero kind starts with none running; otherwise only transitionActive_ and progress are
// updated.
void TKovaBaseList::StartTransition(int index, int kind, int32_t reverse, bool force,
                                    int32_t progress, int32_t duration) {
  activeIndex_ = index & 1;
  if (force || (kind != 0 && !transition_)) {
    transition_.reset();
    for (auto& s : screens_)
      s->AddFullDirty();
    if (kind != 0 && display_) {
      // The active screen has been painting into the display; its own picture catches up.
      TKovaBase& active = ActiveScreen();
      // The newly active screen's surface takes the display's current picture, and the other
      // screen's surface is passed as the incoming picture.
      active.Surface().Assign(*display_);
      const TCustomDIBX& incoming = GetScreen(1 - activeIndex_).Surface();
      // The player's factory reaches the title's rule pictures and its seeded random source;
      // without one (a scene on its own) the built-in types run without them.
      transition_ = services_ && services_->transitions
                        ? services_->transitions(kind, *display_, active.Surface(), incoming)
                        : CreateWipe(kind, *display_, active.Surface(), incoming);
      if (transition_) {
        transition_->duration = duration;
        transition_->SetReverse(static_cast<uint8_t>(reverse != 0));
        transition_->progress = 0;
        transition_->Prepare();
      }
    }
    TKovaControl* f = Focus();
    // Focus on the screen that is now inactive is dropped, and the next ProcessInput picks a
    // target on the active one.
    if (!f || f->Screen() != &ActiveScreen()) {
      focus_ = 0;
      refocus_ = true;
    }
  }
  transitionActive_ = static_cast<uint8_t>(kind);
  if (transition_) transition_->progress = progress;
}

void TKovaBaseList::SetTransitionOptions(std::optional<int32_t> param1,
                                         std::optional<int32_t> param2,
                                         std::optional<std::string> image) {
  // Options apply only to a running transition; each is set only when given, and Prepare reruns so
  // they take effect.
  if (!transition_) return;
  if (param1) transition_->SetParameter(0, *param1);
  if (param2) transition_->SetParameter(1, *param2);
  if (image) transition_->SetImageName(std::move(*image));
  transition_->Prepare();
}

const TCustomDIBX& TKovaBaseList::ActivePicture() {
  // While no transition runs, the active screen has painted into the display, so the display holds
  // its current picture.
  if (display_ && !transition_) return *display_;
  return ActiveScreen().Surface();
}

void TKovaBaseList::ClearDirty() {
  for (auto& s : screens_)
    s->DirtyRects().Clear();
}

TKovaControl* TKovaBaseList::Focus() const {
  // Focus is stored as an id, so a deleted control reads as no focus.
  TKovaObject* o = Get(focus_);
  return o ? o->AsControl() : nullptr;
}

// An unnamed old focus posts no focus-out event. refocus_ is cleared so that ProcessInput does not
// replace an explicit choice.
void TKovaBaseList::SetFocus(TKovaControl* c) {
  const uint32_t id = c ? c->Id() : 0;
  if (id == focus_) return;
  if (TKovaControl* old = Focus();
      old && !old->GetName().empty() && !old->Handler(PR_ONFOCUSOUT).empty() && !old->IsBusy())
    events_.Post(old->Id(), old->Handler(PR_ONFOCUSOUT), {}, PR_ONFOCUSOUT);
  focus_ = id;
  if (c && !c->Handler(PR_ONFOCUSIN).empty() && !c->IsBusy())
    events_.Post(id, c->Handler(PR_ONFOCUSIN), {}, PR_ONFOCUSIN);
  refocus_ = false;
  if (c) c->FocusGained();
}

// ---- SceneLink ----

std::string TKovaBaseList::ObjectName(uint32_t id) {
  TKovaObject* o = Get(id);
  return o ? o->GetName() : std::string();
}

uint32_t TKovaBaseList::FindObject(std::string_view name) {
  // An empty name finds the active screen and returns its id.
  TKovaObject* o = FindObjectByName(std::string(name));
  return o ? o->Id() : 0;
}

// ---- Persistence ----

void TKovaBaseList::Reset() {
  // Transitions and queued events go before the objects, so no event targets a deleted object.
  transition_.reset();
  transitionActive_ = 0;
  events_.Clear();
  // Children go with their parent; ids of objects already gone are skipped.
  for (uint32_t id : LiveIds())
    DeleteObject(Get(id));
  slots_.clear();
  holes_ = 0;
  autoFree_.clear();
  autoScanned_ = 0;
  pending_.clear();
  pendingSet_.clear();
  rightClickClosers_.Clear();
  // The screens are rebuilt with new ids, but the mouse position carries over so hover tests stay
  // right.
  int32_t mx = screens_[0]->mouseX, my = screens_[0]->mouseY;
  MakeScreens();
  for (auto& s : screens_) {
    s->mouseX = mx;
    s->mouseY = my;
    s->AddFullDirty();
  }
  focus_ = 0;
  refocus_ = true;
}

// The layout is width, height, active index, the two screens, then a count and the non-control
// components, each preceded by its type byte, then the event queue and the focus name. ParseSave
// reads in the same order.
void TKovaBaseList::SaveToStream(ByteWriter& w) const {
  w.I32(width_);
  w.I32(height_);
  w.I32(activeIndex_);
  screens_[0]->SaveToStream(w);
  screens_[1]->SaveToStream(w);
  std::vector<const TKovaObject*> comps;
  for (const auto& o : slots_)
    if (o && !o->AsControl() && !IsPending(o.get()) && o->GetCompoType() != LT_NONE &&
        !IsInternalName(o->GetName()))
      comps.push_back(o.get());
  w.I32(static_cast<int32_t>(comps.size()));
  for (const TKovaObject* o : comps) {
    w.U8(static_cast<uint8_t>(o->GetCompoType()));
    o->SaveToStream(w);
  }
  events_.SaveToStream(w, *this);
  TKovaControl* f = Focus();
  WriteSceneString(w, f ? f->GetName() : std::string());
}

void TKovaBaseList::LoadFromStream(ByteReader& r, int version, int) {
  // The version is passed on; the third argument is ignored.
  std::unique_ptr<TKovaBaseList> fresh = ParseSave(r, version);
  AdoptLoaded(*fresh);
}

std::unique_ptr<TKovaBaseList> TKovaBaseList::ParseSave(ByteReader& r, int version) const {
  // Hardened: the load parses into a fresh scene and takes over only on success, because a
  // damaged save must leave the running scene whole.
  // The fresh scene numbers on from this one, so no id it hands out names an object kept here.
  std::unique_ptr<TKovaBaseList> made(new TKovaBaseList(types_, width_, height_, nextId_));
  TKovaBaseList& fresh = *made;
  fresh.filmLoader_ = filmLoader_;
  fresh.services_ = services_;
  const size_t sizeAt = r.Pos();
  const int32_t w = r.I32(), h = r.I32();
  // A size differing from this scene fails the load at the offset where the size begins.
  if (w != width_ || h != height_)
    r.FailAt(sizeAt, "scene size " + std::to_string(w) + "x" + std::to_string(h) +
                         " differs from the title's");
  const size_t activeAt = r.Pos();
  fresh.activeIndex_ = r.I32();
  if (fresh.activeIndex_ != 0 && fresh.activeIndex_ != 1)
    r.FailAt(activeAt, "active screen " + std::to_string(fresh.activeIndex_));
  for (auto& s : fresh.screens_)
    s->LoadFromStream(r, version, 0);
  // Loaded screens get their fixed names and this scene's size back, and a full repaint.
  for (auto& s : fresh.screens_) {
    s->SetNameRaw(kScreenName[s->Index()]);
    s->SetSize(width_, height_);
    s->AddFullDirty();
  }
  // Count takes at least 9 bytes per component, so a count too large for the remaining bytes fails
  // the load.
  const uint32_t n = r.Count(static_cast<uint32_t>(r.I32()), 1 + 4 + 4, "component");
  for (uint32_t i = 0; i < n; ++i) {
    const size_t at = r.Pos();
    const int type = r.U8() & 0x7F;
    // The type's high bit is dropped. A control type, or one the factory cannot make, fails at the
    // type byte's offset.
    TKovaObject* o = IsControlType(types_, type) ? nullptr : fresh.CreateByType(type);
    if (!o) r.FailAt(at, "bad component type " + std::to_string(type));
    o->LoadFromStream(r, version, 0);
  }
  fresh.events_.LoadFromStream(r, version, fresh);
  // Only saves newer than version 118 carry the focus name, and a screen is never restored as
  // focus.
  if (version > 118) {
    if (TKovaControl* f = fresh.FindParent(ReadSceneString(r)); f && !f->IsScreen()) {
      fresh.focus_ = f->Id();
      fresh.refocus_ = false;
    }
  }
  return made;
}

void TKovaBaseList::AdoptLoaded(TKovaBaseList& fresh) {
  TakeOver(fresh);
  // FocusGained runs only after the swap, when the control belongs to this scene.
  if (TKovaControl* f = Focus()) f->FocusGained();
}

void TKovaBaseList::TakeOver(TKovaBaseList& other) {
  // The live mouse position and button state go into the loaded screens, so a button held across
  // the load still releases correctly.
  for (int i = 0; i < 2; ++i) {
    other.screens_[i]->mouseX = screens_[i]->mouseX;
    other.screens_[i]->mouseY = screens_[i]->mouseY;
    other.screens_[i]->leftHeld = screens_[i]->leftHeld;
    other.screens_[i]->rightHeld = screens_[i]->rightHeld;
  }
  std::swap(screens_, other.screens_);
  std::swap(slots_, other.slots_);
  std::swap(byId_, other.byId_);
  std::swap(live_, other.live_);
  std::swap(holes_, other.holes_);
  std::swap(names_, other.names_);
  std::swap(autoFree_, other.autoFree_);
  std::swap(autoScanned_, other.autoScanned_);
  std::swap(pending_, other.pending_);
  std::swap(pendingSet_, other.pendingSet_);
  std::swap(activeIndex_, other.activeIndex_);
  std::swap(focus_, other.focus_);
  // Taking the larger nextId_ keeps new ids above every id in both scenes.
  nextId_ = std::max(nextId_, other.nextId_);
  std::swap(refocus_, other.refocus_);
  // A loaded scene starts without a transition; the old one drew over the old screens.
  transition_.reset();
  transitionActive_ = 0;
  events_.SwapItems(other.events_);  // the observer stays with this scene
  rightClickClosers_.Swap(other.rightClickClosers_);
  // Films find their control through its scene.
  auto own = [](TKovaBaseList* scene, TKovaObject& o) {
    o.owner_ = scene;
    if (TKovaControl* c = o.AsControl()) c->MotionsMovedTo(scene);
  };
  for (auto& s : screens_)
    own(this, *s);
  for (auto& o : slots_)
    if (o) own(this, *o);
  for (auto& s : other.screens_)
    own(&other, *s);
  for (auto& o : other.slots_)
    if (o) own(&other, *o);
}

namespace {

// The load runs in two phases: Parse builds a fresh scene without touching the running one, Commit
// swaps it in, and Discard drops it. Commit without a parsed scene does nothing.
class SceneSavePart : public SavePart {
 public:
  explicit SceneSavePart(TKovaBaseList& scene) : scene_(scene) {}
  std::string Name() const override { return "scene"; }
  void Write(ByteWriter& w) const override { scene_.SaveToStream(w); }
  void Parse(ByteReader& r, const SaveHeader& header) override {
    parsed_ = scene_.ParseSave(r, header.version);
  }
  void Commit() override {
    if (parsed_) scene_.AdoptLoaded(*parsed_);
    Discard();
  }
  void Discard() override { parsed_.reset(); }

 private:
  TKovaBaseList& scene_;
  std::unique_ptr<TKovaBaseList> parsed_;
};

}  // namespace

// The part keeps a reference, so the scene must outlive it.
std::unique_ptr<SavePart> MakeSceneSavePart(TKovaBaseList& scene) {
  return std::make_unique<SceneSavePart>(scene);
}

}  // namespace kova
