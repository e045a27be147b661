// Parts of a cached picture frame drawn by the controls built from pictures (sliders, scroll
// bars, gauges): one piece, or a rectangle tiled with a piece.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/geometry.h"

namespace kova {

class TCustomDIBX;
class TVellCollection;
class TVellItem;
struct TVellItemFrame;

// Draws `source` of the frame's image at (x, y): through its mask when it has one, else with
// its transparent colour as key when it has one, else plainly; opacity as pictures take it
// (<= 254 blends, 255 copies, >= 256 adds).
void DrawFramePart(const TVellItemFrame& frame, TCustomDIBX& target, int32_t x, int32_t y,
                   int32_t opacity, bool mirrorV, bool mirrorH, const Rect& source);

// A rectangle from a corner and a size computed in 64 bits, saturated into 32-bit coordinates.
Rect RectAt(int64_t x, int64_t y, int64_t w, int64_t h);

// One piece of a tiled run along an axis: where it lies from the run's start, where it starts
// in the source, and its length.
struct TilePiece {
  int32_t at, from, length;
};
// The pieces covering `length` with copies of a source `size` long, the first starting at
// source position `phase` (taken modulo the size, also when negative); only those that meet
// [from, to) when a window is given. None for a size of 0 or less.
std::vector<TilePiece> TilePieces(int32_t length, int32_t size, int32_t phase);
std::vector<TilePiece> TilePieces(int32_t length, int32_t size, int32_t phase, int32_t from,
                                  int32_t to);

// Covers `area` with copies of `source`, row by row from the top: the first row starts at
// source row phaseY, the first tile of each row at column phaseX, later ones at 0; mirroring
// places each piece at the mirrored position and flips its content.
void TileFramePart(const TVellItemFrame& frame, TCustomDIBX& target, const Rect& area,
                   int32_t opacity, bool mirrorV, bool mirrorH, int32_t phaseY, int32_t phaseX,
                   const Rect& source);

// One picture a control shows, from the picture cache: acquired when named, released when
// the name changes and when the control goes. Only its first frame is used.
class CachedPicture {
 public:
  CachedPicture() = default;
  ~CachedPicture() { Release(); }
  CachedPicture(const CachedPicture&) = delete;
  CachedPicture& operator=(const CachedPicture&) = delete;

  // Releases the old picture and acquires the new one (none for ""); false when the name is
  // the same. A damaged file throws after the old picture went.
  bool SetName(TVellCollection* cache, const std::string& name);
  const std::string& Name() const { return name_; }
  // The first frame; none without a picture.
  const TVellItemFrame* Frame() const;
  int32_t Width() const;
  int32_t Height() const;

 private:
  void Release();

  TVellCollection* cache_ = nullptr;
  TVellItem* item_ = nullptr;
  std::string name_;
};

}  // namespace kova
