// Transitions driven by an 8-bit mask: each frame builds the mask for the progress, and every
// target pixel is composed from the outgoing and incoming pixels by its mask value.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/wipe.h"

namespace kova {

// An 8-bit mask of one byte per pixel, row by row.
class WipeMaskBits {
 public:
  void Resize(int32_t width, int32_t height);
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  uint8_t* Row(int32_t y) { return bits_.data() + static_cast<size_t>(y) * width_; }
  const uint8_t* Row(int32_t y) const { return bits_.data() + static_cast<size_t>(y) * width_; }
  uint8_t At(int32_t x, int32_t y) const { return Row(y)[x]; }
  void Fill(uint8_t v);
  // Clipped to the mask.
  void FillRect(const Rect& r, uint8_t v);

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<uint8_t> bits_;
};

// The shapes of the angle and radius types. A pixel belongs to a shape when its centre
// (x + 0.5, y + 0.5) does. Angles in radians from +x toward +y (clockwise on the screen).
// The sector of the disc of radius r around (cx, cy) from angle a0 clockwise to a1 (a0 <= a1);
// an empty sweep draws nothing, a sweep of a whole turn or more the whole disc.
void FillSector(WipeMaskBits& mask, double cx, double cy, double r, double a0, double a1,
                uint8_t v);
// The same sector tested pixel by pixel: what FillSector's row spans are held to.
void FillSectorByPixels(WipeMaskBits& mask, double cx, double cy, double r, double a0, double a1,
                        uint8_t v);
void FillDisc(WipeMaskBits& mask, double cx, double cy, double r, uint8_t v);

// One row of the 32-bit composition: binary, m != 0 takes in, else out; blended, 0 out, 255 in,
// otherwise ((in & ch) * m + (out & ch) * (255 - m)) >> 8 per channel ch (top byte 0).
using MaskComposeRow = void (*)(uint32_t* d, const uint32_t* out, const uint32_t* in,
                                const uint8_t* m, int n, bool binary);
MaskComposeRow MaskComposePlain();
// Null when the build or the processor has no SSE2.
MaskComposeRow MaskComposeSse2();

class TWipeMask : public TCustomWipe {
 public:
  // Index 0 at least 2, index 1 at least 1.
  void SetParameter(int index, int32_t v) override;
  void Prepare() override;

  const WipeMaskBits& Mask() const { return mask_; }
  bool Binary() const { return binary_ != 0; }

 protected:
  // Rebuilds the mask for the current progress; false when it has not changed.
  virtual bool UpdateMask() { return false; }
  virtual int32_t MaskHeight() const;
  void DrawStep() override;
  int32_t W() const { return target_->Width(); }
  int32_t H() const { return target_->Height(); }
  // Gives line i its value: a whole mask row when the lines run across, else mask column i.
  void SetLine(bool rows, int32_t i, uint8_t v) {
    if (rows)
      std::fill(mask_.Row(i), mask_.Row(i) + mask_.Width(), v);
    else
      mask_.Row(0)[i] = v;
  }

  WipeMaskBits mask_;
  int64_t lastValue_ = -1;
  uint8_t binary_ = 0;

 private:
  void Compose();
  bool prepared_ = false;
};

}  // namespace kova
