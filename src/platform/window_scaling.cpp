#include "platform/window_scaling.h"

#include <algorithm>

namespace kova {

int32_t AutoScale(int32_t width, int32_t height, int32_t chrome, const Rect& usable) {
  if (width <= 0 || height <= 0) return 1;
  const int64_t roomW = int64_t{usable.Width()} * 9 / 10;
  const int64_t roomH = int64_t{usable.Height()} * 9 / 10 - chrome;
  const int64_t scale = std::min(roomW / width, roomH / height);
  return static_cast<int32_t>(std::clamp<int64_t>(scale, 1, 16));
}

Rect FitPicture(int32_t width, int32_t height, const Rect& area, bool wholeMultiples) {
  if (width <= 0 || height <= 0 || area.Empty()) return {area.left, area.top, area.left, area.top};
  // Compared as fractions, so a window of exactly twice the size gets exactly twice the size.
  int64_t w = area.Width(), h = int64_t{area.Width()} * height / width;
  if (int64_t{area.Height()} * width < int64_t{area.Width()} * height) {
    h = area.Height();
    w = int64_t{area.Height()} * width / height;
  }
  if (wholeMultiples && w >= width) {
    const int64_t k = w / width;
    w = k * width;
    h = k * height;
  }
  const int32_t x = area.left + static_cast<int32_t>((area.Width() - w) / 2);
  const int32_t y = area.top + static_cast<int32_t>((area.Height() - h) / 2);
  return {x, y, x + static_cast<int32_t>(w), y + static_cast<int32_t>(h)};
}

bool UsesNearest(ScaleFilter filter, int32_t width, int32_t height, const Rect& target) {
  switch (filter) {
    case ScaleFilter::kNearest:
      return true;
    case ScaleFilter::kLinear:
      return false;
    case ScaleFilter::kAuto:
      break;
  }
  return width > 0 && height > 0 && target.Width() % width == 0 &&
         target.Height() % height == 0 && target.Width() / width == target.Height() / height;
}

Point WindowToTitle(Point p, int32_t width, int32_t height, const Rect& target) {
  if (target.Empty() || width <= 0 || height <= 0) return {0, 0};
  const int64_t x = (int64_t{p.x} - target.left) * width / target.Width();
  const int64_t y = (int64_t{p.y} - target.top) * height / target.Height();
  return {static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

namespace {

// The middle of the window pixels that map back to title pixel `p` of `size` along one axis of
// `extent` window pixels (the first one when the picture is shrunk and none does exactly).
int32_t MiddleOf(int64_t p, int64_t size, int64_t extent) {
  const int64_t first = (p * extent + size - 1) / size;
  const int64_t last = ((p + 1) * extent + size - 1) / size - 1;
  return static_cast<int32_t>(last < first ? first : (first + last) / 2);
}

}  // namespace

Point TitleToWindow(Point p, int32_t width, int32_t height, const Rect& target) {
  if (target.Empty() || width <= 0 || height <= 0) return {target.left, target.top};
  return {target.left + MiddleOf(std::clamp(p.x, 0, width - 1), width, target.Width()),
          target.top + MiddleOf(std::clamp(p.y, 0, height - 1), height, target.Height())};
}

}  // namespace kova
