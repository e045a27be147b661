/*
 * Turns a menu file into one picture child per item, plus at most one overlay picture per item,
 * and switches those pictures between rest, hover, leave and click sources as the pointer and keys
 * move. SetSource reads the file, and MakeItems makes the pictures and preloads what they may
 * show. SetHover and Select change the sources. A selection records its one-shot click animations
 * in pending_, and it finishes only when that list empties. Entries are removed when a picture's
 * Update reports an ended animation back through AnimationEnded, when an item is enabled or
 * hidden, or when Update's sweep finds an animation that can no longer end. Saving stores the
 * source, switches, handlers and item flags, and loading rebuilds the items from the file before
 * reapplying the flags.
 */
#include "scene/prev_menu.h"

#include <algorithm>
#include <optional>

#include "common/cp932.h"
#include "common/title_files.h"
#include "gfx/vell_collection.h"
#include "scene/box.h"
#include "scene/film_file.h"
#include "scene/scene.h"
#include "scene/services.h"
#include "common/virtual_keys.h"

namespace kova {
namespace {

// IgnoreMouse classes 0 to 4: what the pointer's own test of the items accepts.
constexpr uint8_t kItemClasses = 0x1F;

// The overlay priorities of the three moments: below the hover, the hover, the click on top.
constexpr int32_t kLeavePriority = 0, kHoverPriority = 1, kClickPriority = 2;

// A scene without services, or no scene at all, yields null, so every caller must test the result
// before using files, pictures or the selection hook.
SceneServices* ServicesOf(TKovaBaseList* scene) {
  return scene ? scene->Services() : nullptr;
}

// Every file name of a record made absolute against the menu file's folder.
TKovaPrevMenuData Resolved(const PrevMenuItemRecord& r, const std::string& menuFile,
                           int32_t index) {
  TKovaPrevMenuData d;
  // Assigns the record into the base part of d, so every record field is copied at once; index is
  // set afterwards because the record does not carry it.
  static_cast<PrevMenuItemRecord&>(d) = r;
  d.index = index;
  for (std::string* s :
       {&d.normalSource, &d.hoverSource, &d.leaveSource, &d.clickSource, &d.disabledSource,
        &d.disabledHoverSource, &d.disabledLeaveSource, &d.hoverOverlay, &d.leaveOverlay,
        &d.clickOverlay, &d.disabledHoverOverlay, &d.disabledLeaveOverlay, &d.cursor})
    *s = FilmRelativeName(menuFile, *s, false);
  return d;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TKovaPrevImages

TKovaPrevImages::TKovaPrevImages(TKovaBaseList* owner, uint32_t menuId)
    : TKovaImages(owner), menuId_(menuId) {}

// The menu is looked up by id on each call rather than held as a pointer, so a deleted menu, a
// missing owner or an object of another type yields null.
TKovaPrevMenu* TKovaPrevImages::Menu() const {
  return owner_ ? dynamic_cast<TKovaPrevMenu*>(owner_->Get(menuId_)) : nullptr;
}

void TKovaPrevImages::SetPrevSource(const std::string& name) {
  // The same name returns early without touching the settings, which is why Restart must pass
  // through an empty source to replay a picture already shown.
  if (name == Source()) return;
  // Each picture starts from plain settings: what a motion of the last one left goes.
  Invalidate();
  alpha_ = 255;
  angle_ = 0;
  zoomX_ = zoomY_ = 256;
  flipH_ = flipV_ = false;
  clip_[2] = clip_[3] = 0;
  SetSource(name);
}

// repeat_ is set even when the source is unchanged, so switching a running one-shot picture to
// repeating alone stops AnimationEnded from reporting it.
void TKovaPrevImages::Show(const std::string& source, bool repeat) {
  repeat_ = repeat;
  SetPrevSource(source);
}

void TKovaPrevImages::Restart(const std::string& source, bool repeat) {
  // The empty source makes the following Show differ from the current name, so a click animation
  // equal to what is shown still restarts with reset settings.
  SetPrevSource({});
  Show(source, repeat);
}

void TKovaPrevImages::SetProp(int code, const PropValue& v) {
  // Routing PR_SOURCE through SetPrevSource means a scripted change also clears what an earlier
  // motion left on the picture.
  if (code == PR_SOURCE)
    SetPrevSource(v.s);
  else
    TKovaImages::SetProp(code, v);
}

bool TKovaPrevImages::AnimationEnded() const {
  // A repeating picture never ends. A motion decides for itself. Otherwise the picture has ended
  // on its last frame with less than one unit of frame time left, for example index_ 4 of a
  // 5-frame list with frameTime_ 0.
  if (repeat_) return false;
  if (motion_) return motion_->Finished();
  const TKovaImageList* l = ShownList();
  return l && FrameValid() && index_ == l->Count() - 1 && frameTime_ < 1;
}

bool TKovaPrevImages::Update() {
  // The base update runs first and its removal verdict is returned unchanged. The menu is told on
  // every update while the picture stays ended, so the menu's AnimationEnded makes the picture
  // repeat or scraps it to stop further reports.
  const bool remove = TKovaImages::Update();
  if (AnimationEnded())
    if (TKovaPrevMenu* m = Menu()) m->AnimationEnded(*this);
  return remove;
}

// ---------------------------------------------------------------------------------------------
// TPrevMenuList

TPrevMenuList::~TPrevMenuList() {
  // The pictures are the scene's children of the menu and go with it; the preloads are ours.
  ReleasePreloads();
}

TKovaPrevImages* TPrevMenuList::PictureById(uint32_t id) const {
  TKovaBaseList* scene = menu_.Owner();
  // Id 0 marks an empty slot, and scrapped pictures are treated as already gone.
  if (!id || !scene) return nullptr;
  auto* p = dynamic_cast<TKovaPrevImages*>(scene->Get(id));
  return p && !p->IsScrapped() ? p : nullptr;
}

TKovaPrevImages* TPrevMenuList::Picture(int32_t i) const {
  // Has guards the item index, and Slot maps it to the storage position of items_.
  return Has(i) ? PictureById(items_[Slot(i)].picture) : nullptr;
}

TKovaPrevImages* TPrevMenuList::Overlay(int32_t i) const {
  return Has(i) ? PictureById(items_[Slot(i)].overlay) : nullptr;
}

int32_t TPrevMenuList::ItemOfPicture(uint32_t id) const {
  // A linear search over the items; -1 means the id is not an item picture, which HitTest and
  // AnimationEnded use to tell items from other children.
  for (int32_t i = 0; i < Count(); ++i)
    if (items_[Slot(i)].picture == id) return i;
  return -1;
}

int32_t TPrevMenuList::ItemOfOverlay(uint32_t id) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (items_[Slot(i)].overlay == id) return i;
  return -1;
}

void TPrevMenuList::Add(TKovaPrevMenuData data, uint32_t pictureId) {
  // A new item starts without an overlay; the 0 is filled in later by SetOverlay.
  items_.push_back({std::move(data), pictureId, 0});
}

void TPrevMenuList::Clear() {
  // items_ is emptied before any object is deleted, so nothing reached during the deletions can
  // still find these items through the list.
  const std::vector<Item> gone = std::move(items_);
  items_.clear();
  if (TKovaBaseList* scene = menu_.Owner())
    for (const Item& it : gone) {
      scene->DeleteObject(scene->Get(it.overlay));
      scene->DeleteObject(scene->Get(it.picture));
    }
  ReleasePreloads();
}

void TPrevMenuList::ReleasePreloads() {
  // Each acquisition is released from the cache it came from, and the name lists are cleared too,
  // so a later Preload acquires the same names again.
  for (const Held& h : held_)
    h.cache->Release(h.item, this);
  held_.clear();
  preloadedNames_.clear();
  preloadedSet_.clear();
}

// Keys are CP932 upper case, so names differing only in letter case load once. For example, if
// A.kmt names B.kmt and x.png and B.kmt names A.kmt, A is opened once, B once and x.png acquired
// once. Relative track sources are resolved against the motion file that names them.
void TPrevMenuList::Preload(const std::string& first, SceneServices& services) {
  // A work list rather than recursion: motions may name motions, to any depth.
  std::vector<std::string> work{first};
  while (!work.empty()) {
    const std::string name = std::move(work.back());
    work.pop_back();
    if (name.empty()) continue;
    std::string key = cp932::Upper(name);
    // Hardened: a motion is listed before its film is opened, so motions that name each other
    // or themselves are opened once.
    if (!preloadedSet_.insert(key).second) continue;
    preloadedNames_.push_back(std::move(key));
    if (IsMotionFile(name)) {
      // Without a file service the motion is skipped, but its key stays recorded, so it is not
      // tried again before ReleasePreloads.
      if (!services.files) continue;
      try {
        const std::optional<Bytes> data = services.files->ReadFile(name);
        if (!data) continue;
        const FilmFile film = ReadFilmFile(*data, name);
        for (const FilmTrackRecord& t : film.tracks)
          if ((t.Type() == TrackType::kPicture || t.Type() == TrackType::kTile) &&
              !t.source.empty())
            work.push_back(FilmRelativeName(name, t.source, false));
      } catch (const Error&) {
        // A motion that cannot be read preloads nothing more; playing it reports the fault.
      }
      continue;
    }
    if (!services.pictures) continue;
    try {
      // The cache is stored with the item, so the release goes back to this cache even if the
      // scene's services change later.
      held_.push_back({services.pictures, &services.pictures->Acquire(this, name, false, false)});
    } catch (const Error&) {
      // A picture the cache cannot decode is left to the item that shows it.
    }
  }
}

// ---------------------------------------------------------------------------------------------
// TKovaPrevMenu

TKovaPrevMenu::TKovaPrevMenu(TKovaBaseList* owner) : TKovaControl(owner), items_(*this) {}

void TKovaPrevMenu::ClearItems() {
  // The hover, press, pending list and both flag arrays are all indexed by item, so they are reset
  // together; stale values would index past a shorter new item list.
  items_.Clear();
  hover_ = -1;
  press_ = -1;
  pending_.clear();
  enabled_.clear();
  visible_.clear();
}

void TKovaPrevMenu::SetSource(const std::string& name) {
  if (name == source_) return;
  source_ = name;
  Invalidate();
  // The old items go before the file is read, so a missing or damaged file leaves an empty 0 x 0
  // menu rather than the previous items at a new size.
  ClearItems();
  SceneServices* sv = ServicesOf(owner_);
  std::optional<Bytes> data;
  if (sv && sv->files && !name.empty() && sv->files->FileExists(name))
    data = sv->files->ReadFile(name);
  if (!data) {
    SetWidth(0);
    SetHeight(0);
    return;
  }
  PrevMenuFile file;
  try {
    file = ReadPrevMenuFile(*data, name);
  } catch (const Error&) {
    // Hardened: whatever fails, the menu stays empty at 0 x 0; the error goes to the caller.
    SetWidth(0);
    SetHeight(0);
    throw;
  }
  SetWidth(file.width);
  SetHeight(file.height);
  MakeItems(file);
}

TKovaPrevImages* TKovaPrevMenu::MakePicture() {
  // Hardened: overlays get internal names like the items, so a save never stores a picture that
  // no slot owns after a load.
  auto* p = owner_->Make<TKovaPrevImages>(Id());
  // The name is the menu's own name between two \x01 characters, made unique by the scene. The
  // parent is set so the picture joins children_, which HitTest and ItemUnderPointer scan.
  p->SetNameRaw(owner_->UniqueName("\x01" + GetName() + "\x01"));
  p->SetParent(this);
  return p;
}

void TKovaPrevMenu::MakeItems(const PrevMenuFile& file) {
  SceneServices* sv = ServicesOf(owner_);
  for (size_t i = 0; i < file.items.size(); ++i) {
    // Item i keeps its file position as its index, so events and the selection hook report the
    // order of the menu file.
    TKovaPrevMenuData d = Resolved(file.items[i], source_, static_cast<int32_t>(i));
    TKovaPrevImages* p = MakePicture();
    p->SetLeft(d.x);
    p->SetTop(d.y);
    // Every item starts on its normal source, repeating; the disabled and hidden looks are applied
    // later through the flags.
    p->Show(d.normalSource, true);
    p->SetProp(PR_CAPTUREMASK, PropValue::Bool(d.captureMask != 0));
    p->SetProp(PR_CURSOR, PropValue::Str(d.cursor));
    if (sv)
      for (const std::string* s : {&d.normalSource, &d.hoverSource, &d.leaveSource, &d.clickSource,
                                   &d.disabledSource, &d.hoverOverlay, &d.leaveOverlay,
                                   &d.clickOverlay, &d.disabledHoverOverlay,
                                   &d.disabledLeaveOverlay})
        items_.Preload(*s, *sv);
    items_.Add(std::move(d), p->Id());
  }
  // Both flag arrays get one entry per item, all set to 1, so every index valid for items_ is
  // valid for them too.
  enabled_.assign(file.items.size(), 1);
  visible_.assign(file.items.size(), 1);
}

const std::string& TKovaPrevMenu::RestSource(int32_t i) const {
  // Requires a valid index. An enabled item rests on its normal source and a disabled one on its
  // disabled source.
  const TKovaPrevMenuData& d = items_.Data(i);
  return enabled_[static_cast<size_t>(i)] ? d.normalSource : d.disabledSource;
}

// ---- Items ----

bool TKovaPrevMenu::GetItemEnabled(int32_t i) const {
  return items_.Has(i) && enabled_[static_cast<size_t>(i)];
}

bool TKovaPrevMenu::GetItemVisible(int32_t i) const {
  return items_.Has(i) && visible_[static_cast<size_t>(i)];
}

void TKovaPrevMenu::SetItemEnabled(int32_t i, bool b) {
  // Out-of-range indexes and unchanged values are ignored.
  if (!items_.Has(i) || GetItemEnabled(i) == b) return;
  enabled_[static_cast<size_t>(i)] = b;
  TKovaPrevImages* p = items_.Picture(i);
  if (!p) return;
  // Decision: disabling the hovered item keeps the hover; it shows the disabled picture.
  // Hardened: a click animation cut short this way counts as ended, so the selection finishes.
  DropPending(p->Id());
  // DropPending runs first, because the repeating rest source replaces any click animation, and
  // that animation would otherwise stay pending forever.
  p->Show(RestSource(i), true);
}

void TKovaPrevMenu::SetItemVisible(int32_t i, bool b) {
  if (!items_.Has(i) || GetItemVisible(i) == b) return;
  visible_[static_cast<size_t>(i)] = b;
  TKovaPrevImages* p = items_.Picture(i);
  if (p) {
    DropPending(p->Id());
    p->SetVisible(b);
    // A hidden item shows no source, and a shown one returns to its rest source, repeating.
    p->Show(b ? RestSource(i) : std::string(), true);
  }
  if (!b && i == hover_) {
    // Hardened: hiding the hovered item clears the hover, so Return can never choose a hidden
    // item; its overlay goes with it.
    if (TKovaPrevImages* o = items_.Overlay(i)) {
      DropPending(o->Id());
      owner_->DeleteObject(o);
    }
    items_.SetOverlay(i, 0);
    hover_ = -1;
    Post(PR_ONMAPOUT, onMapOut_, i);
  }
}

int32_t TKovaPrevMenu::IndexOfItem(const std::string& name) const {
  // With duplicate names the first item wins, and -1 means no such item.
  for (int32_t i = 0; i < items_.Count(); ++i)
    if (items_.Data(i).name == name) return i;
  return -1;
}

// ---- Hover and selection ----

void TKovaPrevMenu::Post(int code, const std::string& handler, int32_t item) {
  // Nothing is posted without a handler or a valid item. The handler receives the item's name and
  // its file index as text.
  if (handler.empty() || !owner_ || !items_.Has(item)) return;
  const TKovaPrevMenuData& d = items_.Data(item);
  owner_->Events().Post(Id(), handler, {d.name, std::to_string(d.index)},
                        static_cast<uint8_t>(code));
}

void TKovaPrevMenu::SetOverlay(int32_t i, const std::string& name, bool repeat,
                               int32_t priority) {
  TKovaPrevImages* o = items_.Overlay(i);
  // An empty name removes the overlay. Otherwise the overlay is created at the item's overlay
  // position when absent, and its priority and source are replaced, so a click overlay (2) draws
  // above a hover overlay (1).
  if (name.empty()) {
    if (o) owner_->DeleteObject(o);
    items_.SetOverlay(i, 0);
    return;
  }
  if (!o) {
    o = MakePicture();
    const TKovaPrevMenuData& d = items_.Data(i);
    o->SetLeft(d.overlayX);
    o->SetTop(d.overlayY);
    items_.SetOverlay(i, o->Id());
  }
  o->SetPriority(priority);
  o->Show(name, repeat);
}

void TKovaPrevMenu::SetHover(int32_t i) {
  // While a selection is pending the hover is frozen, so FinishSelection still reports the item
  // that was chosen.
  if (i == hover_ || !pending_.empty() || !owner_) return;
  if (const int32_t h = hover_; items_.Has(h)) {
    const TKovaPrevMenuData& d = items_.Data(h);
    const bool on = enabled_[static_cast<size_t>(h)];
    const std::string& leave = on ? d.leaveSource : d.disabledLeaveSource;
    if (TKovaPrevImages* p = items_.Picture(h)) {
      // A leave animation plays once and then returns to rest through AnimationEnded; without one
      // the picture returns to rest at once.
      if (!leave.empty())
        p->Show(leave, false);
      else
        p->Show(RestSource(h), true);
    }
    SetOverlay(h, on ? d.leaveOverlay : d.disabledLeaveOverlay, false, kLeavePriority);
    Post(PR_ONMAPOUT, onMapOut_, h);
  }
  // Any index outside the items, -1 included, means no hover, and only the leave steps above run.
  hover_ = items_.Has(i) ? i : -1;
  if (hover_ < 0) return;
  const TKovaPrevMenuData& d = items_.Data(hover_);
  const bool on = enabled_[static_cast<size_t>(hover_)];
  const std::string& hover = on ? d.hoverSource : d.disabledHoverSource;
  if (TKovaPrevImages* p = items_.Picture(hover_))
    p->Show(hover.empty() ? RestSource(hover_) : hover, true);
  SetOverlay(hover_, on ? d.hoverOverlay : d.disabledHoverOverlay, true, kHoverPriority);
  Post(PR_ONMAPIN, onMapIn_, hover_);
}

void TKovaPrevMenu::Select() {
  // Hardened: a second selection waits for the first, so each running animation is counted once
  // and the selection always finishes.
  if (!items_.Has(hover_) || !pending_.empty() || !owner_) return;
  const TKovaPrevMenuData& d = items_.Data(hover_);
  if (TKovaPrevImages* p = items_.Picture(hover_); p && !d.clickSource.empty()) {
    p->Restart(d.clickSource, false);
    // Only one-shot sources are recorded, each with the source it started, so SweepPending can
    // tell when something else has replaced it.
    pending_.push_back({p->Id(), d.clickSource});
  }
  if (!d.clickOverlay.empty()) {
    SetOverlay(hover_, d.clickOverlay, false, kClickPriority);
    if (TKovaPrevImages* o = items_.Overlay(hover_)) pending_.push_back({o->Id(), d.clickOverlay});
  } else {
    SetOverlay(hover_, {}, false, kClickPriority);
  }
  if (SceneServices* sv = ServicesOf(owner_); sv && sv->setSelection)
    sv->setSelection(d.name, d.index);
  // The handler is posted only when no select event for this menu is already queued, so repeated
  // selections do not stack events.
  if (!onSelect_.empty() && !owner_->Events().Has(Id(), PR_ONSELECT))
    Post(PR_ONSELECT, onSelect_, hover_);
  // With no click picture and no click overlay, nothing can end later, so the selection finishes
  // now.
  if (pending_.empty()) FinishSelection();
}

void TKovaPrevMenu::FinishSelection() {
  // With autoScrap_ set the menu scraps itself and no play-end event is posted; otherwise the
  // play-end event names the still-frozen hovered item.
  if (autoScrap_)
    Scrap();
  else
    Post(PR_ONPLAYEND, onPlayEnd_, hover_);
}

void TKovaPrevMenu::DropPending(uint32_t id) {
  // Ids that are not pending are ignored, so callers may drop any picture freely; the selection
  // finishes only when the last entry goes.
  const auto it = std::find_if(pending_.begin(), pending_.end(),
                               [id](const Pending& p) { return p.id == id; });
  if (it == pending_.end()) return;
  pending_.erase(it);
  if (pending_.empty()) FinishSelection();
}

void TKovaPrevMenu::SweepPending() {
  // Hardened: an animation that can no longer end by itself counts as ended, so a selection
  // always finishes.
  for (size_t k = pending_.size(); k-- > 0;) {
    const Pending& p = pending_[k];
    auto* pic = dynamic_cast<TKovaPrevImages*>(owner_->Get(p.id));
    // A pending animation counts as ended when its picture is gone or scrapped, now repeats, or
    // shows a source other than the one recorded.
    if (!pic || pic->IsScrapped() || pic->RepeatOn() || pic->Source() != p.source)
      DropPending(p.id);
  }
}

void TKovaPrevMenu::AnimationEnded(const TKovaPrevImages& p) {
  const uint32_t id = p.Id();
  // Leave animations also arrive here; for them DropPending finds nothing pending and does
  // nothing.
  int32_t k = items_.ItemOfPicture(id);
  if (k >= 0) {
    TKovaPrevImages* pic = items_.Picture(k);
    // Showing the rest source with repeat set stops the picture from reporting its end again on
    // the next update.
    if (pic) pic->Show(visible_[static_cast<size_t>(k)] ? RestSource(k) : std::string(), true);
  } else {
    k = items_.ItemOfOverlay(id);
    if (k < 0) return;
    // An ended overlay is scrapped and its slot cleared, so ItemOfOverlay no longer finds it.
    if (TKovaPrevImages* o = items_.Overlay(k)) o->Scrap();
    items_.SetOverlay(k, 0);
  }
  DropPending(id);
}

bool TKovaPrevMenu::Update() {
  // The menu never asks to be removed itself; it only sweeps a running selection.
  if (!pending_.empty() && owner_) SweepPending();
  return false;
}

// ---- Input ----

std::vector<int32_t> TKovaPrevMenu::VisibleItems() const {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < items_.Count(); ++i) {
    const TKovaPrevImages* p = items_.Picture(i);
    // The items come in file order, which is the order DoKeyRepeat walks through.
    if (visible_[static_cast<size_t>(i)] && p && p->OwnVisible()) out.push_back(i);
  }
  return out;
}

// Decision: where items overlap, the topmost one (the last child in drawing order) is the one
// under the pointer, both for the hit test and for the hover.
TKovaControl* TKovaPrevMenu::HitTest(Point p, uint8_t accepted) {
  // Only enabled, visible item pictures make the menu itself the hit. The menu's class must be an
  // accepted bit: ignoreMouse_ 2 with accepted 0x1F tests the items, and values above 7 never do.
  if (!IsVisible() || !ScreenRect().Contains(p.x, p.y)) return nullptr;
  // Disabled and hidden items never make the menu hit: a click there reaches what lies below.
  if (ignoreMouse_ <= 7 && (accepted >> ignoreMouse_) & 1)
    for (size_t c = children_.size(); c-- > 0;) {
      const int32_t k = items_.ItemOfPicture(children_[c]->Id());
      if (k >= 0 && GetItemEnabled(k) && GetItemVisible(k) &&
          children_[c]->HitTest(p, accepted))
        return this;
    }
  // Other children, such as overlays, are searched topmost first, and whichever answers is
  // returned itself, not the menu.
  for (size_t c = children_.size(); c-- > 0;) {
    if (items_.ItemOfPicture(children_[c]->Id()) >= 0) continue;
    if (TKovaControl* h = children_[c]->HitTest(p, accepted)) return h;
  }
  return nullptr;
}

// Disabled items are still found here, so they can be hovered and show their disabled hover look
// even though they cannot be clicked or selected.
int32_t TKovaPrevMenu::ItemUnderPointer() {
  TKovaBase* s = Screen();
  if (!s) return -1;
  const Point at{s->mouseX, s->mouseY};
  for (size_t c = children_.size(); c-- > 0;) {
    const int32_t k = items_.ItemOfPicture(children_[c]->Id());
    if (k >= 0 && GetItemVisible(k) && children_[c]->HitTest(at, kItemClasses)) return k;
  }
  return -1;
}

void TKovaPrevMenu::DoMouseMove() {
  SetHover(ItemUnderPointer());
  TKovaControl::DoMouseMove();
}

void TKovaPrevMenu::DoMouseOut() {
  SetHover(-1);
  TKovaControl::DoMouseOut();
}

void TKovaPrevMenu::DoLButtonDown() {
  // The press remembers which item was under the pointer, so a release over another item selects
  // nothing.
  press_ = hover_;
  TKovaControl::DoLButtonDown();
}

void TKovaPrevMenu::DoLButtonUp() {
  // A press on item 2 that is released over item 3 changes press_ but not the selection.
  if (press_ >= 0 && press_ == hover_ && pending_.empty() && GetItemEnabled(hover_) &&
      GetItemVisible(hover_))
    Select();
  TKovaControl::DoLButtonUp();
}

void TKovaPrevMenu::DoRButtonDown() {
  // The scrap comes before the base handler, which still receives the right-button press.
  if (rClickScrap_) Scrap();
  TKovaControl::DoRButtonDown();
}

void TKovaPrevMenu::DoKeyRepeat() {
  // Keys walk the visible items and wrap around. With shown items {0, 2, 5}, Left from 0 goes to
  // 5, and Right with no hover goes to 0.
  const std::vector<int32_t> shown = VisibleItems();
  if (shown.empty() || !owner_) return;
  const auto at = std::find(shown.begin(), shown.end(), hover_);
  const bool none = at == shown.end();
  if (owner_->WasKeyTriggered(kVkLeft) || owner_->WasKeyTriggered(kVkUp)) {
    SetHover(none || at == shown.begin() ? shown.back() : *(at - 1));
  } else if (owner_->WasKeyTriggered(kVkRight) || owner_->WasKeyTriggered(kVkDown)) {
    SetHover(none || at + 1 == shown.end() ? shown.front() : *(at + 1));
  } else if (!none && GetItemEnabled(hover_) &&
             (owner_->WasKeyTriggered(kVkSpace) || owner_->WasKeyTriggered(kVkReturn))) {
    Select();
  }
  TKovaControl::DoKeyRepeat();
}

const std::string& TKovaPrevMenu::GetEffectiveCursor() const {
  // The hovered picture's cursor wins, and the menu's own cursor applies only when nothing is
  // hovered.
  const TKovaPrevImages* p = items_.Picture(hover_);
  return p ? p->Cursor() : cursor_;
}

// ---- Properties ----

PropValue TKovaPrevMenu::GetProp(int code) {
  switch (code) {
    case PR_SOURCE:
      return PropValue::Str(source_);
    case PR_PAUSED:
      return PropValue::Bool(paused_);
    case PR_AUTOSCRAP:
      return PropValue::Bool(autoScrap_);
    case PR_RCLICKSCRAP:
      return PropValue::Bool(rClickScrap_);
    case PR_ONSELECT:
      return PropValue::Str(onSelect_);
    case PR_ONMAPIN:
      return PropValue::Str(onMapIn_);
    case PR_ONMAPOUT:
      return PropValue::Str(onMapOut_);
    case PR_ONPLAYEND:
      return PropValue::Str(onPlayEnd_);
    case PR_ONIDLE:
      return PropValue::Str(onIdle_);
    case PR_COUNT:
      return PropValue::Int(items_.Count());
    // The item names are joined in file order with CRLF, and no separator follows the last name.
    case PR_TEXT: {
      std::string text;
      for (int32_t i = 0; i < items_.Count(); ++i) {
        if (i > 0) text += "\r\n";
        text += items_.Data(i).name;
      }
      return PropValue::Str(std::move(text));
    }
    default:
      return TKovaControl::GetProp(code);
  }
}

void TKovaPrevMenu::SetProp(int code, const PropValue& v) {
  switch (code) {
    case PR_SOURCE:
      SetSource(v.s);
      break;
    case PR_PAUSED:
      paused_ = v.b;
      break;
    case PR_AUTOSCRAP:
      autoScrap_ = v.b;
      break;
    case PR_RCLICKSCRAP:
      rClickScrap_ = v.b;
      break;
    case PR_ONSELECT:
      onSelect_ = v.s;
      break;
    case PR_ONMAPIN:
      onMapIn_ = v.s;
      break;
    case PR_ONMAPOUT:
      onMapOut_ = v.s;
      break;
    case PR_ONPLAYEND:
      onPlayEnd_ = v.s;
      break;
    case PR_ONIDLE:
      onIdle_ = v.s;
      break;
    case PR_COUNT:
    case PR_TEXT:
      // Count and text are derived from the items, so writes to them are ignored.
      break;  // read only
    default:
      TKovaControl::SetProp(code, v);
  }
}

// ---- Persistence ----

namespace {

void WriteFlags(ByteWriter& w, const std::vector<uint8_t>& flags) {
  // The count is written first and then one byte per flag, the layout ReadFlags expects.
  w.I32(static_cast<int32_t>(flags.size()));
  for (uint8_t f : flags)
    w.U8(f);
}

// A stored flag array; a negative count is none, a count beyond the bytes left is damage.
std::vector<uint8_t> ReadFlags(ByteReader& r, const char* what) {
  // A count of zero or less yields no flags. A positive count goes through r.Count, and the reader
  // then takes that many bytes.
  const int32_t stored = r.I32();
  const uint32_t n = stored > 0 ? r.Count(static_cast<uint32_t>(stored), 1, what) : 0;
  const std::span<const uint8_t> bytes = r.Span(n);
  return {bytes.begin(), bytes.end()};
}

}  // namespace

void TKovaPrevMenu::SaveToStream(ByteWriter& w) const {
  // The field order here must match LoadFromStream exactly.
  TKovaControl::SaveToStream(w);
  WriteSceneString(w, source_);
  w.U8(autoScrap_);
  w.U8(rClickScrap_);
  w.U8(paused_);
  for (const std::string* s : {&onMapIn_, &onMapOut_, &onIdle_, &onSelect_, &onPlayEnd_})
    WriteSceneString(w, *s);
  WriteFlags(w, enabled_);
  WriteFlags(w, visible_);
}

void TKovaPrevMenu::LoadFromStream(ByteReader& r, int version, int depth) {
  TKovaControl::LoadFromStream(r, version, depth);
  const std::string source = ReadSceneString(r);
  autoScrap_ = r.U8() != 0;
  rClickScrap_ = r.U8() != 0;
  paused_ = r.U8() != 0;
  for (std::string* s : {&onMapIn_, &onMapOut_, &onIdle_, &onSelect_, &onPlayEnd_})
    *s = ReadSceneString(r);
  std::vector<uint8_t> enabled, visible;
  // Streams at version 126 or below have no enabled flags, and streams at 131 or below have no
  // visible flags; those items keep the defaults set by MakeItems.
  if (version > 126) enabled = ReadFlags(r, "enabled flag");
  if (version > 131) visible = ReadFlags(r, "visible flag");
  try {
    // Every byte has been read before SetSource runs. SetSource resets all flags to 1, so the
    // saved flags can only be applied after it.
    SetSource(source);
  } catch (const Error& e) {
    // A menu file damaged since the save costs the menu its items, not the game.
    source_ = source;
    if (SceneServices* sv = ServicesOf(owner_); sv && sv->traceNote)
      sv->traceNote(source + ": " + e.what());
  }
  const auto apply = [this](const std::vector<uint8_t>& flags, auto set) {
    // At most one flag per item is applied, so three saved flags on a two-item menu set only items
    // 0 and 1.
    const size_t n = std::min(flags.size(), static_cast<size_t>(items_.Count()));
    for (size_t i = 0; i < n; ++i)
      (this->*set)(static_cast<int32_t>(i), flags[i] != 0);
  };
  apply(enabled, &TKovaPrevMenu::SetItemEnabled);
  apply(visible, &TKovaPrevMenu::SetItemVisible);
}

}  // namespace kova
