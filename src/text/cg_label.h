// The bitmap-font label: text drawn from a picture whose frame is a grid of character cells,
// the cells named in order by a map text.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "scene/image_list.h"
#include "scene/object.h"

namespace kova {

class TKovaCGLabel : public TKovaControl {
 public:
  using TKovaControl::TKovaControl;
  ~TKovaCGLabel() override;
  int GetCompoType() const override { return LT_CGLABEL; }
  PropValue GetProp(int code) override;
  void SetProp(int code, const PropValue& v) override;
  bool IsPaused() const override { return paused_; }
  const std::string& OnIdle() const override { return onIdle_; }
  bool Update() override;
  void Draw(TCustomDIBX& target) override;
  void SaveToStream(ByteWriter& w) const override;
  void LoadFromStream(ByteReader& r, int version, int depth) override;

  void SetSource(const std::string& name);
  // The cell numbers of each line, in drawing order (characters not in the map left out).
  const std::vector<std::vector<int32_t>>& Lines() const { return lines_; }

 private:
  void Relayout();
  int32_t LineWidth(size_t line) const;

  TKovaImageList list_;
  std::string source_, text_, mapText_, onIdle_;
  int32_t naturalWidth_ = 0, glyphWidth_ = 1, glyphHeight_ = 1, lineSpace_ = 0, alpha_ = 255;
  uint8_t align_ = 0;
  bool paused_ = false;
  std::unordered_map<uint16_t, int32_t> cellOf_;
  std::vector<std::vector<int32_t>> lines_;
};

}  // namespace kova
