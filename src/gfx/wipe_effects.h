// Transitions drawn straight from the two pictures, without a mask: scrolls, fades through white
// or black, mosaic, smeared and stretched strips, the bright ring, zooms, ripples, blurs, turning
// rows and the breaking picture.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gfx/dibx.h"
#include "gfx/wipe.h"

namespace kova {

// Draws 0 .. n-1 from the random source the player seeds; n >= 1.
using WipeRandom = std::function<int32_t(int32_t n)>;

// Native colour of red = green = blue = v.
uint32_t GrayOf(const TCustomDIBX& b, int32_t v);

// The per-pixel step of the ring and shadow types, over one row of 32-bit pixels: the level
// v = clamp(offset + map[i], 0, 511) picks the outgoing pixel brightened (or darkened) by v up
// to 255, and the incoming pixel by 511 - v above it. Per channel, saturating.
struct LevelRowArgs {
  uint32_t* d;
  const uint32_t* out;
  const uint32_t* in;
  const int32_t* map;
  int n;
  int32_t offset;
  bool subtract;
};
void LevelRowPlain(const LevelRowArgs& a);
// Null when the build has no SSE2.
void (*LevelRowSse2())(const LevelRowArgs& a);

// A transition that works along the rows (horizontal) or the columns (vertical) of the screen.
class TAxisWipe : public TCustomWipe {
 public:
  explicit TAxisWipe(bool vertical) : vertical_(vertical) {}

 protected:
  // Extent across the axis: W for horizontal, H for vertical.
  int32_t Span() const;
  // The band [pos, pos + len) along the axis, across the whole other side.
  Rect Band(int32_t pos, int32_t len) const;
  // Copies the rectangle of src to the same place of the target.
  void DrawInPlace(const Rect& r, const TCustomDIBX& src);
  bool vertical_;
};

class TWipeScroll : public TAxisWipe {
 public:
  using TAxisWipe::TAxisWipe;

 protected:
  void DrawStep() override;
};

// White (add), black (subtract) and flash (add over the incoming picture).
class TWipeLevel : public TCustomWipe {
 public:
  enum class Kind { kWhite, kBlack, kFlash };
  explicit TWipeLevel(Kind k) : kind_(k) {}

 protected:
  void DrawStep() override;
  Kind kind_;
};

class TWipeMosaic : public TCustomWipe {
 public:
  void Create(TCustomDIBX& target, const TCustomDIBX& outgoing,
              const TCustomDIBX& incoming) override;

 protected:
  void DrawStep() override;

 private:
  TDIBX work_;
};

class TWipeSudare : public TAxisWipe {
 public:
  using TAxisWipe::TAxisWipe;

 protected:
  void DrawStep() override;
};

class TWipeRubber : public TAxisWipe {
 public:
  using TAxisWipe::TAxisWipe;

 protected:
  void DrawStep() override;
};

// Small shrinks the outgoing picture away; Big grows the incoming one from the centre.
class TWipeSmallBig : public TCustomWipe {
 public:
  explicit TWipeSmallBig(bool big) : big_(big) {}

 protected:
  void DrawStep() override;
  bool big_;
};

class TWipeZoomin : public TCustomWipe {
 protected:
  void DrawStep() override;
};

class TWipeSpot : public TCustomWipe {
 public:
  void Create(TCustomDIBX& target, const TCustomDIBX& outgoing,
              const TCustomDIBX& incoming) override;
  void SetReverse(uint8_t r) override;
  int32_t SpanValue() const { return span_; }
  int32_t DistanceAt(int32_t x, int32_t y) const;

 protected:
  void DrawStep() override;

 private:
  void BuildMap();
  // Minus each pixel's distance, so that b + map is the pixel's level.
  std::vector<int32_t> map_;
  int32_t span_ = 0;
};

// Shadow through white (20) or black (21): each pixel passes through white or black when the
// rule picture's gray at it says, bright parts first.
class TWipeShadowLevel : public TCustomWipe {
 public:
  TWipeShadowLevel(bool black, WipeContext context) : black_(black), context_(std::move(context)) {}
  void Prepare() override;

 protected:
  void DrawStep() override;

 private:
  bool black_;
  WipeContext context_;
  TWipeRuleMap rule_;
  bool prepared_ = false;
};

// TwistH turns rows, which follow one another down the screen: its lines run along the vertical
// axis, and TwistV's along the horizontal one.
class TWipeTwist : public TAxisWipe {
 public:
  explicit TWipeTwist(bool vertical) : TAxisWipe(!vertical) {}
  // Turning columns are drawn a row at a time where the pictures allow (the default), else one
  // column at a time; both give the same pixels.
  void SetColumnsByRows(bool on) { byRows_ = on; }

 protected:
  void DrawStep() override;

 private:
  void DrawRow(int32_t y, double theta);
  void DrawColumn(int32_t x, double theta);
  bool byRows_ = true;
};

class TWipeRipple : public TCustomWipe {
 public:
  TWipeRipple() { params_[0] = 5; }
  void Create(TCustomDIBX& target, const TCustomDIBX& outgoing,
              const TCustomDIBX& incoming) override;
  void SetParameter(int index, int32_t v) override;
  const std::vector<int32_t>& Wave() const { return wave_; }

 protected:
  void DrawStep() override;

 private:
  void BuildWave();
  void DrawMiddleLines(int64_t front);
  int32_t qw_ = 0, qh_ = 0, len_ = 0;
  std::vector<uint16_t> dist_;
  std::vector<int32_t> cos_, sin_, wave_;
};

// Mean of the in-picture pixels of the (2r + 1)-square around each pixel, per channel.
void BoxBlur(const TCustomDIBX& src, int32_t r, TDIBX& out);

class TWipeBlur : public TCustomWipe {
 public:
  explicit TWipeBlur(bool black) : black_(black) {}
  void Create(TCustomDIBX& target, const TCustomDIBX& outgoing,
              const TCustomDIBX& incoming) override;

 protected:
  void DrawStep() override;

 private:
  bool black_;
  TDIBX blurOut_, blurIn_;
};

class TWipeCrack : public TCustomWipe {
 public:
  explicit TWipeCrack(WipeRandom random) : random_(std::move(random)) {}
  void SetParameter(int index, int32_t v) override;
  int32_t FallTime() const { return fall_; }
  int64_t LastStart() const { return lastStart_; }
  size_t PiecesLeft() const;

  struct Piece {
    int32_t column = 0, row = 0;
    int64_t start = 0;
    int32_t drift = 0;
    bool gone = false;
  };
  const std::vector<Piece>& Pieces() const { return pieces_; }

 protected:
  void DrawStep() override;

 private:
  void Rebuild();
  void Restart();
  WipeRandom random_;
  std::vector<Piece> pieces_;
  int32_t fall_ = 0;
  int64_t lastStart_ = 0;
};

}  // namespace kova
