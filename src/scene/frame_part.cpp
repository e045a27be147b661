#include "scene/frame_part.h"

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

std::vector<TilePiece> TilePieces(int32_t length, int32_t size, int32_t phase) {
  std::vector<TilePiece> pieces;
  // Hardened: a source of no size covers nothing (it would loop for ever), and the phase is
  // brought into [0, size) also when negative, so no piece starts outside the source.
  if (size <= 0 || length <= 0) return pieces;
  int32_t from = phase % size;
  if (from < 0) from += size;
  for (int32_t at = 0; at < length;) {
    const int32_t n = std::min(size - from, length - at);
    pieces.push_back({at, from, n});
    at += n;
    from = 0;
  }
  return pieces;
}

void TileFramePart(const TVellItemFrame& frame, TCustomDIBX& target, const Rect& area,
                   int32_t opacity, bool mirrorV, bool mirrorH, int32_t phaseY, int32_t phaseX,
                   const Rect& source) {
  const std::vector<TilePiece> rows = TilePieces(area.Height(), source.Height(), phaseY);
  const std::vector<TilePiece> columns = TilePieces(area.Width(), source.Width(), phaseX);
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
