// The map image: a picture with named regions (read from its map file) that the pointer and the
// cursor keys select and a click or Return chooses. The selected region shows the hover picture
// instead of the base picture; choosing reports the region to the script and may close the map
// image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/dibx.h"
#include "scene/image_list.h"
#include "scene/map_regions.h"
#include "scene/object.h"

namespace kova {

class TKovaMapImage : public TKovaControl {
 public:
  // CloseState values: a close was asked for, and the update after it deletes the map image.
  static constexpr int32_t kCloseAsked = 100, kCloseNext = 101;

  explicit TKovaMapImage(TKovaBaseList* owner);
  void Create() override;
  int GetCompoType() const override { return LT_MAPIMG; }
  PropValue GetProp(int code) override;
  void SetProp(int code, const PropValue& v) override;
  bool IsPaused() const override { return paused_; }
  bool IsBusy() const override { return closing_; }
  const std::string& OnIdle() const override { return onIdle_; }

  bool Update() override;
  void Draw(TCustomDIBX& target) override;
  void DoMouseMove() override;
  void DoMouseOut() override;
  void DoLButtonDown() override;
  void DoKeyRepeat() override;
  bool CloseByRightClick() override;

  void SaveToStream(ByteWriter& w) const override;
  void LoadFromStream(ByteReader& r, int version, int depth) override;

  // The region under the pointer or chosen by the keys; -1 for none.
  int32_t Selection() const { return selection_; }
  int32_t CloseState() const { return closeState_; }
  const std::vector<MapRegion>& Regions() const { return regions_; }
  // The region at (x, y) relative to the map image's top-left; -1 for none.
  int32_t RegionAt(int32_t x, int32_t y);

 private:
  // An 8-bit mask copy of one frame and the selection it was cut for.
  struct MaskCopy {
    TDIBX mask{1, 1, 8};
    int32_t builtFor = -2;
  };

  void SetSource(const std::string& name);
  void SetHoverSource(const std::string& name);
  void SetMapSource(const std::string& name);
  void SetBrightness(int32_t b);
  void ChangeSelection(int32_t t);
  void Choose(int32_t s);
  void SetSelectionVars(const std::string& text, int32_t index);
  void PostRegion(int code, const std::string& handler, int32_t region);
  // Where region s lies on the screen (its bounding box, clipped to the mask); empty for none.
  Rect RegionScreenBox(int32_t s);
  const MapRegionMask& Mask();
  // The frame's mask with region s cut out (base) or with only region s kept (hover).
  const TCustomDIBX& CutMask(TKovaImageList& list, std::vector<MaskCopy>& copies, bool keepRegion);
  void DrawFrame(TCustomDIBX& target, TKovaImageList& list, const TCustomDIBX* mask);

  TKovaImageList base_, hover_;
  std::vector<MaskCopy> baseMasks_, hoverMasks_;
  std::vector<MapRegion> regions_;
  std::unique_ptr<MapRegionMask> mask_;  // built on first use for the current size
  std::string source_, hoverSource_, mapSource_, onMapIn_, onMapOut_, onIdle_, onSelect_;
  int32_t alpha_ = 255, brightness_ = 0, selection_ = -1, closeState_ = 0;
  bool autoScrap_ = false, rClickScrap_ = false, paused_ = false, closing_ = false;
};

}  // namespace kova
