// The fire: a field of flame intensities that cools as it rises, stepped 25 times a second and
// drawn additively through a fixed palette. The field and its step are usable without a scene,
// so that `kova fire` previews exactly what the player draws.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scene/object.h"

namespace kova {

class EffectRandom;
class TDIBX;

// The cooling table: 1024 entries indexed by the sum of four neighbours.
using FireDecayTable = std::array<uint8_t, 1024>;

// The table for a Power (clamped to 0..255).
FireDecayTable FireDecayForPower(int32_t power);
// The table a fire starts with, before any Power is set.
FireDecayTable FireCreationDecay();
// The table for a cooling divisor base X.
FireDecayTable FireDecayForX(long double x);

// The 256 fire colours as 32-bit native pixels 0x00RRGGBB.
const std::array<uint32_t, 256>& FirePalette32();

// The flame field with its noise and step. Cells hold 16 (empty) to 254.
class FireField {
 public:
  static constexpr uint8_t kEmpty = 16;
  static constexpr uint8_t kHot = 254;
  static constexpr int32_t kMinWidth = 3, kMinHeight = 4;
  static constexpr int64_t kMaxCells = 4194304;
  static constexpr int32_t kNoiseRange = 9;

  FireField();
  ~FireField();
  FireField(const FireField&) = delete;
  FireField& operator=(const FireField&) = delete;

  // Whether a field of that size is simulated and drawn at all (3 x 4 cells or more, at most
  // kMaxCells, no side beyond what a bitmap may have).
  static bool Simulated(int64_t width, int64_t height);

  // Sizes the field, draws new noise and empties every cell. Sizes that are not simulated leave
  // an empty field (no cells) and draw nothing from the random source; returns whether the
  // field was set up.
  bool SetUp(int32_t width, int32_t height, EffectRandom& random);
  // One step of the flame; nothing without a set-up field.
  void Step(const FireDecayTable& decay);

  bool Ready() const { return ready_; }
  // Steps run since the field was made (set-ups do not reset it).
  int64_t Steps() const { return steps_; }
  int32_t Width() const;
  int32_t Height() const;
  uint8_t Cell(int32_t x, int32_t y) const;
  // The 8-bit picture the fire draws from (colour key 16).
  const TDIBX& Picture() const { return *field_; }

 private:
  uint8_t* Row(int32_t y);
  void FillRows(int32_t from, int32_t to, uint8_t value);

  std::unique_ptr<TDIBX> field_;
  std::vector<uint8_t> noise_;
  std::vector<int32_t> rowWrap_, columnWrap_;
  std::array<uint8_t, 256> floor_{};
  int32_t rowOffset_ = 0, columnOffset_ = 0;
  int64_t steps_ = 0;
  bool ready_ = false;
};

class TKovaFire : public TKovaControl {
 public:
  // Steps come every this many milliseconds of frame time, at most one per update.
  static constexpr int32_t kStepMs = 40;

  explicit TKovaFire(TKovaBaseList* owner);
  int GetCompoType() const override { return LT_FIRE; }
  PropValue GetProp(int code) override;
  void SetProp(int code, const PropValue& v) override;
  bool IsPaused() const override { return paused_; }
  const std::string& OnIdle() const override { return onIdle_; }
  int32_t ZoomX() const override { return zoomX_; }
  int32_t ZoomY() const override { return zoomY_; }
  bool Update() override;
  void Draw(TCustomDIBX& target) override;
  void SaveToStream(ByteWriter& w) const override;
  void LoadFromStream(ByteReader& r, int version, int depth) override;

  int32_t Power() const { return power_; }
  int32_t OrigWidth() const { return origWidth_; }
  int32_t OrigHeight() const { return origHeight_; }
  void SetPower(int32_t v);
  void SetOrigWidth(int32_t v);
  void SetOrigHeight(int32_t v);
  void SetZoomX(int32_t v);
  void SetZoomY(int32_t v);
  const FireField& Field() const { return field_; }
  const FireDecayTable& Decay() const { return decay_; }

 private:
  // Width and Height follow the cell counts and the zooms.
  void FollowSize();
  void Tick();

  int32_t power_ = 0, origWidth_ = 0, origHeight_ = 0, zoomX_ = 256, zoomY_ = 256;
  int32_t accumulator_ = 0;
  bool initialised_ = false, paused_ = false;
  std::string onIdle_;
  FireDecayTable decay_;
  FireField field_;
};

}  // namespace kova
