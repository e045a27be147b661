#include "scene/image_list.h"

#include <algorithm>

#include "common/error.h"
#include "gfx/dibx.h"
#include "gfx/vell_collection.h"

namespace kova {

TKovaImageData::TKovaImageData() = default;
TKovaImageData::~TKovaImageData() = default;
TKovaImageData::TKovaImageData(TKovaImageData&&) noexcept = default;
TKovaImageData& TKovaImageData::operator=(TKovaImageData&&) noexcept = default;

bool TKovaImageList::Load(const void* owner, TVellCollection& cache, const std::string& file,
                          bool keepMasks) {
  Clear();
  file_ = file;
  TVellItem* item = nullptr;
  try {
    item = &cache.Acquire(owner, file, false, keepMasks);
  } catch (const Error&) {
    // Hardened: a picture the cache cannot decode leaves the list empty instead of failing the
    // command or the load, because one damaged file must not end the title.
    return false;
  }
  cache_ = &cache;
  item_ = item;
  owner_ = owner;
  width_ = item->width;
  height_ = item->height;
  frames_.resize(item->frames.size());
  for (size_t i = 0; i < frames_.size(); ++i) {
    const TVellItemFrame& src = item->frames[i];
    TKovaImageData& f = frames_[i];
    f.surface = src.image.get();
    f.mask = src.mask.get();
    f.key = src.image ? src.image->ColorKey() : -1;
    // Hardened: delays below 1 ms count as 1 ms, so an animation always moves forward.
    f.delay = std::max(1, src.delay);
  }
  // Frames without a bitmap cannot be drawn; an item made only of them counts as empty.
  if (std::any_of(frames_.begin(), frames_.end(), [](const auto& f) { return !f.surface; })) {
    Clear();
    file_ = file;
    return false;
  }
  return true;
}

void TKovaImageList::Clear() {
  frames_.clear();
  if (cache_ && item_) cache_->Release(item_, owner_);
  cache_ = nullptr;
  item_ = nullptr;
  owner_ = nullptr;
  file_.clear();
  width_ = height_ = 0;
  index_ = -1;
  msLeft_ = 0;
}

void TKovaImageList::MakeCopy(TKovaImageData& f) {
  const TDIBX& src = *f.surface;
  if (!f.copy) f.copy = std::make_unique<TDIBX>(1, 1, 32);
  f.copy->SetSize(src.Width(), src.Height(), src.BitCount());
  f.copy->Assign(src);
  f.copy->RectsA() = src.RectsA();
  f.copy->RectsB() = src.RectsB();
  const uint32_t grey = static_cast<uint32_t>(f.copy->NativeColor(MakeColorRef(
      static_cast<uint8_t>(std::abs(brightness_)), static_cast<uint8_t>(std::abs(brightness_)),
      static_cast<uint8_t>(std::abs(brightness_)))));
  if (brightness_ > 0)
    f.copy->AddRect(f.copy->Bounds(), grey);
  else
    f.copy->SubRect(f.copy->Bounds(), grey);
  f.copy->SetColorKey(-1);
  f.copyMask.reset();
  if (f.key >= 0 && !f.mask) {
    // The copy's key would be the brightened key colour, which other pixels may reach too; the
    // original key positions decide instead.
    f.copyMask = std::make_unique<TDIBX>(src.Width(), src.Height(), 8);
    for (int32_t y = 0; y < src.Height(); ++y) {
      uint8_t* m = f.copyMask->Row(y);
      for (int32_t x = 0; x < src.Width(); ++x)
        m[x] = src.GetPixel(x, y) == static_cast<uint32_t>(f.key) ? 0 : 255;
    }
  }
  f.copyBrightness = brightness_;
}

const TDIBX& TKovaImageList::Surface(int i) {
  TKovaImageData& f = frames_[Slot(i)];
  if (brightness_ == 0) return *f.surface;
  if (!f.copy || f.copyBrightness != brightness_) MakeCopy(f);
  return *f.copy;
}

const TDIBX* TKovaImageList::Mask(int i) {
  TKovaImageData& f = frames_[Slot(i)];
  if (brightness_ == 0) return f.mask;
  if (!f.copy || f.copyBrightness != brightness_) MakeCopy(f);
  return f.copyMask ? f.copyMask.get() : f.mask;
}

int64_t TKovaImageList::Key(int i) {
  TKovaImageData& f = frames_[Slot(i)];
  if (brightness_ == 0) return f.key;
  if (!f.copy || f.copyBrightness != brightness_) MakeCopy(f);
  return f.copyMask ? -1 : f.key;
}

void TKovaImageList::SetBrightness(int32_t b) {
  // Hardened: brightness beyond one full grey step is clamped, since more cannot change a pixel
  // and the grey level must fit a channel.
  brightness_ = std::clamp(b, -kMaxBrightness, kMaxBrightness);
  if (brightness_ == 0) {
    for (TKovaImageData& f : frames_) {
      f.copy.reset();
      f.copyMask.reset();
      f.copyBrightness = 0;
    }
  }
}

void TKovaImageList::SetIndex(int i) {
  if (i < 0 || i >= Count()) {
    index_ = -1;
    msLeft_ = 0;
    return;
  }
  index_ = i;
  msLeft_ = Delay(i);
}

void TKovaImageList::SetIndex(int i, int64_t msLeft) {
  SetIndex(i);
  if (index_ >= 0) msLeft_ = msLeft;
}

bool TKovaImageList::Advance(int32_t deltaMs) {
  if (index_ < 0 || index_ >= Count()) return false;
  if (deltaMs > 0) msLeft_ -= deltaMs;
  bool changed = false;
  // Hardened: one call moves at most once through the list, so a huge step or a long list of
  // short frames never keeps the frame loop busy; what is left over carries to the next call.
  for (int steps = 0; msLeft_ < 1 && steps < Count(); ++steps) {
    const int next = index_ + 1 < Count() ? index_ + 1 : 0;
    if (Count() <= 2 || next == 0) msLeft_ = 0;
    index_ = next;
    msLeft_ += Delay(next);
    changed = true;
  }
  return changed && Count() > 1;
}

void TKovaImageList::ReleaseCopies() {
  for (TKovaImageData& f : frames_) {
    f.copy.reset();
    f.copyMask.reset();
    f.copyBrightness = 0;
  }
}

void TKovaImageList::RestoreCopies() {
  if (brightness_ != 0 && index_ >= 0 && index_ < Count()) MakeCopy(frames_[Slot(index_)]);
}

}  // namespace kova
