#include "scene/frame_part.h"

#include <algorithm>
#include <utility>

#include "gfx/dibx.h"
#include "gfx/vell_collection.h"

namespace kova {

void DrawFramePart(const TVellItemFrame& frame, TCustomDIBX& target, int32_t x, int32_t y,
                   int32_t opacity, bool mirrorV, bool mirrorH, const Rect& source) {
  if (!frame.image) return;
  const TCustomDIBX* mask = frame.mask.get();
  const bool useKey = !mask && frame.transparentColor >= 0;
  target.DrawBlend(x, y, source, *frame.image, opacity, mask, mirrorV, mirrorH, useKey);
}

Rect RectAt(int64_t x, int64_t y, int64_t w, int64_t h) {
  const auto sat = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  // The far side stays within 2^31 - 1 of the near one, so widths and heights never overflow.
  const int32_t left = sat(x), top = sat(y);
  return {left, top, sat(std::min<int64_t>(x + w, int64_t{left} + INT32_MAX)),
          sat(std::min<int64_t>(y + h, int64_t{top} + INT32_MAX))};
}

std::vector<TilePiece> TilePieces(int32_t length, int32_t size, int32_t phase) {
  return TilePieces(length, size, phase, 0, length);
}

std::vector<TilePiece> TilePieces(int32_t length, int32_t size, int32_t phase, int32_t from,
                                  int32_t to) {
  std::vector<TilePiece> pieces;
  // Hardened: a source of no size covers nothing (it would loop for ever), and the phase is
  // brought into [0, size) also when negative, so no piece starts outside the source.
  if (size <= 0 || length <= 0) return pieces;
  from = std::max(from, 0);
  to = std::min(to, length);
  if (from >= to) return pieces;
  int32_t first = phase % size;
  if (first < 0) first += size;
  const int32_t firstLength = std::min(size - first, length);
  if (from < firstLength) pieces.push_back({0, first, firstLength});
  // Hardened: only the pieces that meet the window are made, so a bar tiled far beyond the
  // screen costs what is seen, not its whole length.
  int64_t k = from < firstLength ? 0 : (int64_t{from} - firstLength) / size;
  for (int64_t at = firstLength + k * size; at < to; at += size)
    pieces.push_back(
        {static_cast<int32_t>(at), 0, static_cast<int32_t>(std::min<int64_t>(size, length - at))});
  return pieces;
}

void TileFramePart(const TVellItemFrame& frame, TCustomDIBX& target, const Rect& area,
                   int32_t opacity, bool mirrorV, bool mirrorH, int32_t phaseY, int32_t phaseX,
                   const Rect& source) {
  // The part of the area the target can show, in the area's own coordinates before mirroring.
  const Rect seen = area.Intersect(target.Bounds());
  if (seen.Empty()) return;
  const auto window = [](int32_t start, int32_t end, int32_t seenStart, int32_t seenEnd,
                         bool mirrored) {
    const int32_t a = seenStart - start, b = seenEnd - start, n = end - start;
    return mirrored ? std::pair{n - b, n - a} : std::pair{a, b};
  };
  const auto [rowFrom, rowTo] = window(area.top, area.bottom, seen.top, seen.bottom, mirrorV);
  const auto [colFrom, colTo] = window(area.left, area.right, seen.left, seen.right, mirrorH);
  const std::vector<TilePiece> rows =
      TilePieces(area.Height(), source.Height(), phaseY, rowFrom, rowTo);
  const std::vector<TilePiece> columns =
      TilePieces(area.Width(), source.Width(), phaseX, colFrom, colTo);
  for (const TilePiece& row : rows) {
    const int32_t y = area.top + row.at;
    const int32_t drawY = mirrorV ? area.top + area.bottom - y - row.length : y;
    for (const TilePiece& col : columns) {
      const int32_t x = area.left + col.at;
      const int32_t drawX = mirrorH ? area.left + area.right - x - col.length : x;
      const Rect piece{source.left + col.from, source.top + row.from,
                       source.left + col.from + col.length, source.top + row.from + row.length};
      DrawFramePart(frame, target, drawX, drawY, opacity, mirrorV, mirrorH, piece);
    }
  }
}

bool CachedPicture::SetName(TVellCollection* cache, const std::string& name) {
  if (name == name_ && cache == cache_) return false;
  Release();
  name_ = name;
  if (name.empty() || !cache) return true;
  item_ = &cache->Acquire(this, name, false, false);
  cache_ = cache;
  return true;
}

void CachedPicture::Release() {
  if (item_ && cache_) cache_->Release(item_, this);
  item_ = nullptr;
  cache_ = nullptr;
}

const TVellItemFrame* CachedPicture::Frame() const {
  return item_ && !item_->frames.empty() && item_->frames[0].image ? &item_->frames[0] : nullptr;
}

int32_t CachedPicture::Width() const {
  const TVellItemFrame* f = Frame();
  return f ? f->image->Width() : 0;
}

int32_t CachedPicture::Height() const {
  const TVellItemFrame* f = Frame();
  return f ? f->image->Height() : 0;
}

}  // namespace kova
