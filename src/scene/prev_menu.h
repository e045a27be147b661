// The preview menu: picture items placed freely by a menu file, each playing hover, leave and
// click animations (with an overlay picture at a second place for each), enabled, disabled and
// hidden one by one by scripts, chosen with the mouse or the cursor keys.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "scene/images.h"
#include "scene/prev_menu_file.h"

namespace kova {

class TKovaPrevMenu;
struct SceneServices;
class TVellItem;

// An item picture or an overlay of a preview menu. It keeps the picture type code, so a script
// sees an ordinary picture.
class TKovaPrevImages : public TKovaImages {
 public:
  // `menuId` is the menu it reports to (by id: the menu may go first).
  TKovaPrevImages(TKovaBaseList* owner, uint32_t menuId);
  bool WantsAutoName() const override { return false; }
  void SetProp(int code, const PropValue& v) override;
  bool Update() override;

  // Shows `source` looping (`repeat`) or once. A different source starts from plain settings.
  void Show(const std::string& source, bool repeat);
  // As Show, but a source equal to the shown one starts again from its first frame.
  void Restart(const std::string& source, bool repeat);
  // A non-looping animation has shown its last frame: its motion finished or, without one, the
  // last frame's time is used up.
  bool AnimationEnded() const;

 private:
  void SetPrevSource(const std::string& name);
  TKovaPrevMenu* Menu() const;

  uint32_t menuId_;
};

// One item: what the menu file says of it (names made absolute), and its number.
struct TKovaPrevMenuData : PrevMenuItemRecord {
  int32_t index = 0;
};

// The items of one menu in item order: their records, pictures and overlay slots (by id, so a
// picture deleted by anything else leaves an empty slot), and the pictures preloaded for them.
class TPrevMenuList {
 public:
  // The pictures live in the scene of `menu`, whichever that is now (a loaded game moves it).
  explicit TPrevMenuList(const TKovaObject& menu) : menu_(menu) {}
  ~TPrevMenuList();
  TPrevMenuList(const TPrevMenuList&) = delete;
  TPrevMenuList& operator=(const TPrevMenuList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  bool Has(int32_t i) const { return i >= 0 && i < Count(); }
  const TKovaPrevMenuData& Data(int32_t i) const { return items_[Slot(i)].data; }
  // Nil when there is none or it was deleted.
  TKovaPrevImages* Picture(int32_t i) const;
  TKovaPrevImages* Overlay(int32_t i) const;
  // The item whose picture or overlay this is; -1 for none.
  int32_t ItemOfPicture(uint32_t id) const;
  int32_t ItemOfOverlay(uint32_t id) const;

  void Add(TKovaPrevMenuData data, uint32_t pictureId);
  void SetOverlay(int32_t i, uint32_t overlayId) { items_[Slot(i)].overlay = overlayId; }
  // Deletes every picture and overlay now, releases the preloaded pictures, empties the records.
  void Clear();

  // Keeps the picture (and for a ".kmt" motion every picture its tracks use) in the cache until
  // Clear; names already kept are skipped, whatever their case.
  void Preload(const std::string& name, SceneServices& services);
  const std::vector<std::string>& PreloadedNames() const { return preloadedNames_; }

 private:
  struct Item {
    TKovaPrevMenuData data;
    uint32_t picture = 0, overlay = 0;
  };
  size_t Slot(int32_t i) const { return static_cast<size_t>(i); }
  TKovaPrevImages* PictureById(uint32_t id) const;
  void ReleasePreloads();

  const TKovaObject& menu_;
  std::vector<Item> items_;
  std::vector<std::string> preloadedNames_;  // upper case, in preloading order
  std::unordered_set<std::string> preloadedSet_;
  struct Held {
    TVellCollection* cache;
    TVellItem* item;
  };
  std::vector<Held> held_;
};

class TKovaPrevMenu : public TKovaControl {
 public:
  explicit TKovaPrevMenu(TKovaBaseList* owner);
  int GetCompoType() const override { return LT_PREVMENU; }
  PropValue GetProp(int code) override;
  void SetProp(int code, const PropValue& v) override;
  bool IsPaused() const override { return paused_; }
  const std::string& OnIdle() const override { return onIdle_; }
  bool Update() override;

  // Loads the menu file and makes its items. A damaged file throws the title's message and
  // leaves the menu empty at 0 x 0.
  void SetSource(const std::string& name);
  const std::string& Source() const { return source_; }
  int32_t ItemCount() const { return items_.Count(); }
  const TKovaPrevMenuData& Item(int32_t i) const { return items_.Data(i); }
  TKovaPrevImages* ItemPicture(int32_t i) const { return items_.Picture(i); }
  TKovaPrevImages* ItemOverlay(int32_t i) const { return items_.Overlay(i); }
  const TPrevMenuList& Items() const { return items_; }
  int32_t HoverIndex() const { return hover_; }
  int32_t PendingAnimations() const { return static_cast<int32_t>(pending_.size()); }

  // ---- Items for the system functions ----
  bool GetItemEnabled(int32_t i) const override;
  void SetItemEnabled(int32_t i, bool b) override;
  bool GetItemVisible(int32_t i) const override;
  void SetItemVisible(int32_t i, bool b) override;
  int32_t IndexOfItem(const std::string& name) const override;

  // ---- Input ----
  TKovaControl* HitTest(Point p, uint8_t accepted) override;
  void DoMouseMove() override;
  void DoMouseOut() override;
  void DoLButtonDown() override;
  void DoLButtonUp() override;
  void DoRButtonDown() override;
  void DoKeyRepeat() override;
  const std::string& GetEffectiveCursor() const override;

  // Moves the hover to item i (-1: none), playing leave and hover pictures and overlays.
  void SetHover(int32_t i);
  // Chooses the hovered item.
  void Select();
  // One of the menu's pictures has played its non-looping animation to the end.
  void AnimationEnded(const TKovaPrevImages& p);

  void SaveToStream(ByteWriter& w) const override;
  void LoadFromStream(ByteReader& r, int version, int depth) override;

 private:
  // A picture of the running selection and the source it was started with.
  struct Pending {
    uint32_t id;
    std::string source;
  };

  void ClearItems();
  void MakeItems(const PrevMenuFile& file);
  // NormalSource or DisabledSource by the enabled flag.
  const std::string& RestSource(int32_t i) const;
  // The overlay rule for item i: an empty name deletes its overlay, any other is shown there.
  void SetOverlay(int32_t i, const std::string& name, bool repeat, int32_t priority);
  TKovaPrevImages* MakePicture();
  void Post(int code, const std::string& handler, int32_t item);
  // The animation of that picture no longer holds the selection back.
  void DropPending(uint32_t id);
  // Drops pending pictures that were deleted, replaced or set looping by anything else.
  void SweepPending();
  void FinishSelection();
  // The visible items in item order.
  std::vector<int32_t> VisibleItems() const;
  // The first visible item picture under the pointer, topmost first; -1 for none.
  int32_t ItemUnderPointer();

  TPrevMenuList items_;
  std::string source_, onSelect_, onIdle_, onMapIn_, onMapOut_, onPlayEnd_;
  bool paused_ = false, autoScrap_ = false, rClickScrap_ = false;
  int32_t hover_ = -1, press_ = -1;
  std::vector<Pending> pending_;
  std::vector<uint8_t> enabled_, visible_;
};

}  // namespace kova
