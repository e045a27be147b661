// The frames of one loaded picture, shared through the picture cache: each frame's cached
// bitmap, mask, colour key and display time, plus an own copy with the list's brightness, and
// the list's own frame position for owners that animate it (tiles, map images).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kova {

class TDIBX;
class TVellCollection;
class TVellItem;

// Brightness values are grey levels added (positive) or subtracted (negative).
inline constexpr int32_t kMaxBrightness = 255;

struct TKovaImageData {
  const TDIBX* surface = nullptr;  // the cached frame; owned by the picture cache
  const TDIBX* mask = nullptr;     // its 8-bit mask, or none
  int64_t key = -1;                // its transparent pixel value, -1 none
  int32_t delay = 1;               // display time in ms, at least 1
  // The brightness copy and the brightness it was made with (0: none made).
  std::unique_ptr<TDIBX> copy;
  // Made from the original key positions for a keyed frame without a mask: a pixel whose
  // brightened colour lands on the key stays visible.
  std::unique_ptr<TDIBX> copyMask;
  int32_t copyBrightness = 0;

  TKovaImageData();
  ~TKovaImageData();
  TKovaImageData(TKovaImageData&&) noexcept;
  TKovaImageData& operator=(TKovaImageData&&) noexcept;
};

class TKovaImageList {
 public:
  TKovaImageList() = default;
  ~TKovaImageList() { Clear(); }
  TKovaImageList(const TKovaImageList&) = delete;
  TKovaImageList& operator=(const TKovaImageList&) = delete;

  // Replaces the frames by those of `file` from the cache, acquired for `owner`. A picture the
  // cache cannot decode leaves the list empty; false then. keepMasks asks the cache for masks
  // of keyed frames too (needed by mask hit tests and map images).
  bool Load(const void* owner, TVellCollection& cache, const std::string& file, bool keepMasks);
  // Drops the frames and the copies and releases the cache item. Index becomes -1.
  void Clear();

  int Count() const { return static_cast<int>(frames_.size()); }
  bool Empty() const { return frames_.empty(); }
  const std::string& File() const { return file_; }
  // Size of frame 0 (0 without frames).
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }

  // Per frame; i must be in 0..Count()-1. The surface is the brightness copy while the
  // brightness is not 0 (made now when it is missing or stale).
  const TDIBX& Surface(int i);
  // The mask drawing uses: the copy's mask for a brightened keyed frame, else the cached mask.
  const TDIBX* Mask(int i);
  // The key drawing uses: -1 when the copy's mask stands for it.
  int64_t Key(int i);
  // The cached frame's own mask, whatever the brightness (hit tests).
  const TDIBX* CachedMask(int i) const { return frames_[Slot(i)].mask; }
  int32_t Delay(int i) const { return frames_[Slot(i)].delay; }

  // Clamped to -255..255; copies are remade lazily when a frame is next used.
  void SetBrightness(int32_t b);
  int32_t Brightness() const { return brightness_; }

  // The list's own position: index (-1 none) and ms left for it.
  int Index() const { return index_; }
  int64_t MsLeft() const { return msLeft_; }
  // Shows frame i for its full display time (-1 or out of range: no frame).
  void SetIndex(int i);
  // Frame i with msLeft of its time left (a loaded position).
  void SetIndex(int i, int64_t msLeft);
  // Counts deltaMs down and moves on (repeating) when the frame's time is used up; true when
  // the frame changed. Lists of at most two frames, and the step back to frame 0, start the next
  // frame's time afresh instead of carrying the overshoot.
  bool Advance(int32_t deltaMs);

  // Before the screen depth changes: the copies go; after it, they are made again.
  void ReleaseCopies();
  void RestoreCopies();

 private:
  size_t Slot(int i) const { return static_cast<size_t>(i); }
  void MakeCopy(TKovaImageData& f);

  TVellCollection* cache_ = nullptr;
  TVellItem* item_ = nullptr;
  const void* owner_ = nullptr;
  std::string file_;
  std::vector<TKovaImageData> frames_;
  int32_t width_ = 0, height_ = 0;
  int32_t brightness_ = 0;
  int index_ = -1;
  int64_t msLeft_ = 0;
};

}  // namespace kova
