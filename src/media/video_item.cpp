#include "media/video_item.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gfx/dibx.h"
#include "vfs/file_stream.h"

namespace kova {

namespace {

// Hardened: names that begin with a path delimiter or a drive are refused, so titles never
// reach outside their folders for movies either.
bool LeavesTitle(const std::string& name) {
  return (!name.empty() && (name[0] == '\\' || name[0] == '/')) || (name.size() > 1 && name[1] == ':');
}

constexpr int kScreenBits = 32;

}  // namespace

TVideoItem::TVideoItem(TMediaManager& manager, std::unique_ptr<TMovie> movie, bool noOverlay)
    : TDMediaItem(manager), movie_(std::move(movie)), noOverlay_(noOverlay) {}

void TVideoItem::SetRect(const Rect& source, const Rect& dest) {
  source_ = source;
  dest_ = dest;
}

void TVideoItem::DrawOverlay(TDIBX& target, std::span<const Rect> clips) const {
  const TDIBSurface& picture = movie_->Picture();
  if (!visible_ || noOverlay_ || source_.Empty() || dest_.Empty() || picture.Empty()) return;
  if (target.BitCount() != kScreenBits || picture.BitCount() != kScreenBits) return;
  // Decision: the overlay is scaled by nearest sampling, as a video overlay's hardware scaler
  // would show it without filtering, and cheaply enough to run every frame.
  const Rect src = source_.Intersect(picture.Bounds());
  if (src.Empty()) return;
  const Rect area = dest_.Intersect(target.Bounds());
  if (area.Empty()) return;
  const int64_t dw = dest_.Width(), dh = dest_.Height();
  // The source column of every screen column, worked out once for all rows.
  std::vector<int32_t> columns(static_cast<size_t>(area.Width()));
  for (int32_t x = area.left; x < area.right; ++x)
    columns[static_cast<size_t>(x - area.left)] =
        static_cast<int32_t>(src.left + (int64_t{x - dest_.left} * src.Width()) / dw);
  for (const Rect& clip : clips) {
    const Rect r = area.Intersect(clip);
    if (r.Empty()) continue;
    const int32_t* column = columns.data() + (r.left - area.left);
    for (int32_t y = r.top; y < r.bottom; ++y) {
      const int64_t sy = src.top + (int64_t{y - dest_.top} * src.Height()) / dh;
      const auto* in = reinterpret_cast<const uint32_t*>(picture.ScanLine(static_cast<int32_t>(sy)));
      uint32_t* out = reinterpret_cast<uint32_t*>(target.Row(y)) + r.left;
      for (int32_t i = 0; i < r.Width(); ++i)
        out[i] = in[column[i]];
    }
  }
}

TVideoItem* TVideoManager::AddVideo(const std::string& name, bool noOverlay) {
  if (LeavesTitle(name) || !Context().openMovie) return nullptr;
  std::unique_ptr<TNxBigStream> source;
  const std::string ext = LowerExtension(name);
  if ((ext == ".wmv" || ext == ".asf") && Context().realPath) {
    // Windows Media movies are read from a real file, extracted from the archive when needed.
    const std::filesystem::path path = Context().realPath(name);
    if (path.empty()) return nullptr;
    source = std::make_unique<TFileRangeStream>(path, 0, std::nullopt);
  } else if (Context().openStream) {
    source = Context().openStream(name);
    if (!source) return nullptr;
  } else {
    std::shared_ptr<const Bytes> file = ReadTitleFile(name);
    if (!file) return nullptr;
    source = std::make_unique<TNxBigMemoryStream>(*file);
  }
  auto item = std::make_unique<TVideoItem>(*this, Context().openMovie(std::move(source), name), noOverlay);
  return static_cast<TVideoItem*>(Adopt(std::move(item)));
}

void TVideoManager::DrawOverlays(TDIBX& target, std::span<const Rect> clips) const {
  for (const auto& item : Items())
    static_cast<const TVideoItem&>(*item).DrawOverlay(target, clips);
}

}  // namespace kova
