#include "scene/map_regions.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kova {

namespace {

// The smallest record of a region: a name length and a kind, then a rectangle or a point count.
constexpr size_t kMinRegionBytes = 4 + 1 + 4;
constexpr size_t kPointBytes = 8;

}  // namespace

std::vector<MapRegion> ReadMapFile(std::span<const uint8_t> data, std::string_view file) {
  ByteReader r(data, std::string(file));
  const int32_t stated = r.I32();
  if (stated < 0) r.Fail("negative region count " + std::to_string(stated));
  // Hardened: the region count is checked against the bytes left before anything is allocated,
  // because a damaged map file must not reserve memory it cannot fill.
  const uint32_t count = r.Count(static_cast<uint64_t>(stated), kMinRegionBytes, "region");
  std::vector<MapRegion> regions;
  regions.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    MapRegion m;
    m.name = r.LpString();
    const uint8_t kind = r.U8();
    if (kind == MapRegion::kRectangle || kind == MapRegion::kEllipse) {
      m.kind = static_cast<MapRegion::Kind>(kind);
      m.left = r.I32();
      m.top = r.I32();
      m.right = r.I32();
      m.bottom = r.I32();
      // Hardened: a rectangle given right to left or bottom to top is normalised, because the
      // author meant the same area.
      if (m.right < m.left) std::swap(m.left, m.right);
      if (m.bottom < m.top) std::swap(m.top, m.bottom);
    } else {
      m.kind = MapRegion::kPolygon;
      const int32_t points = r.I32();
      if (points < 0) r.Fail("negative point count " + std::to_string(points));
      const uint32_t n = r.Count(static_cast<uint64_t>(points), kPointBytes, "point");
      m.points.resize(n);
      for (Point& p : m.points) {
        p.x = r.I32();
        p.y = r.I32();
      }
    }
    regions.push_back(std::move(m));
  }
  return regions;
}

Bytes WriteMapFile(std::span<const MapRegion> regions) {
  ByteWriter w;
  w.I32(static_cast<int32_t>(regions.size()));
  for (const MapRegion& m : regions) {
    w.LpString(m.name);
    w.U8(m.kind);
    if (m.kind == MapRegion::kPolygon) {
      w.I32(static_cast<int32_t>(m.points.size()));
      for (const Point& p : m.points) {
        w.I32(p.x);
        w.I32(p.y);
      }
    } else {
      w.I32(m.left);
      w.I32(m.top);
      w.I32(m.right);
      w.I32(m.bottom);
    }
  }
  return w.Take();
}

MapRegionMask::MapRegionMask(int32_t width, int32_t height, std::span<const MapRegion> regions)
    : width_(std::max(width, 0)), height_(std::max(height, 0)) {
  labels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);
  // Hardened: regions after the 65,535th are never hit, because the mask keeps 16 bits a pixel.
  const size_t n = std::min(regions.size(), kMaxRegions);
  for (size_t i = 0; i < n; ++i) {
    const uint16_t label = static_cast<uint16_t>(i + 1);
    switch (regions[i].kind) {
      case MapRegion::kRectangle:
        FillRectangle(regions[i], label);
        break;
      case MapRegion::kEllipse:
        FillEllipse(regions[i], label);
        break;
      case MapRegion::kPolygon:
        FillPolygon(regions[i], label);
        break;
    }
  }
}

int32_t MapRegionMask::RegionAt(int32_t x, int32_t y) const {
  // Hardened: points outside the picture hit nothing, because the mask only covers the picture.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return -1;
  const uint16_t label =
      labels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
  return int32_t{label} - 1;
}

// Pixels x0..x1-1 of row y (clipped to the picture) go to `label` where no earlier region is.
void MapRegionMask::Claim(int32_t y, int32_t x0, int32_t x1, uint16_t label) {
  if (y < 0 || y >= height_) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, width_);
  uint16_t* row = labels_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
  for (int32_t x = x0; x < x1; ++x)
    if (row[x] == 0) row[x] = label;
}

// Inclusive bounds: the pixels from left to right and top to bottom, both ends included.
void MapRegionMask::FillRectangle(const MapRegion& r, uint16_t label) {
  const int64_t top = std::max<int64_t>(r.top, 0);
  const int64_t bottom = std::min<int64_t>(r.bottom, int64_t{height_} - 1);
  const int32_t x0 = static_cast<int32_t>(std::clamp<int64_t>(r.left, 0, width_));
  const int32_t x1 = static_cast<int32_t>(std::clamp<int64_t>(int64_t{r.right} + 1, 0, width_));
  for (int64_t y = top; y <= bottom; ++y)
    Claim(static_cast<int32_t>(y), x0, x1, label);
}

// The ellipse inscribed in the rectangle's pixel area [left, right + 1) x [top, bottom + 1); a
// pixel belongs to it when its centre lies inside or on the ellipse.
void MapRegionMask::FillEllipse(const MapRegion& r, uint16_t label) {
  const long double cx = (static_cast<long double>(r.left) + r.right + 1) / 2;
  const long double cy = (static_cast<long double>(r.top) + r.bottom + 1) / 2;
  const long double rx = (static_cast<long double>(r.right) + 1 - r.left) / 2;
  const long double ry = (static_cast<long double>(r.bottom) + 1 - r.top) / 2;
  const int64_t top = std::max<int64_t>(r.top, 0);
  const int64_t bottom = std::min<int64_t>(r.bottom, int64_t{height_} - 1);
  for (int64_t y = top; y <= bottom; ++y) {
    const long double dy = (y + 0.5L - cy) / ry;
    const long double rest = 1 - dy * dy;
    if (rest < 0) continue;
    const long double half = rx * std::sqrt(rest);
    // Centres x + 0.5 within [cx - half, cx + half].
    const long double from = std::ceil(cx - half - 0.5L);
    const long double to = std::floor(cx + half - 0.5L);
    if (to < from || to < 0 || from >= width_) continue;
    const int32_t x0 = static_cast<int32_t>(std::max<long double>(from, 0));
    const int32_t x1 = static_cast<int32_t>(std::min<long double>(to + 1, width_));
    Claim(static_cast<int32_t>(y), x0, x1, label);
  }
}

// Non-zero winding by scanlines through the pixel centres.
void MapRegionMask::FillPolygon(const MapRegion& r, uint16_t label) {
  const std::vector<Point>& pts = r.points;
  // Hardened: a polygon of fewer than 3 points is empty, because it encloses no area.
  if (pts.size() < 3 || width_ == 0) return;
  int64_t minY = INT64_MAX, maxY = INT64_MIN;
  for (const Point& p : pts) {
    minY = std::min<int64_t>(minY, p.y);
    maxY = std::max<int64_t>(maxY, p.y);
  }
  const int64_t top = std::max<int64_t>(minY, 0);
  const int64_t bottom = std::min<int64_t>(maxY, int64_t{height_} - 1);
  std::vector<std::pair<long double, int>> crossings;
  for (int64_t y = top; y <= bottom; ++y) {
    const long double sy = y + 0.5L;
    crossings.clear();
    for (size_t i = 0; i < pts.size(); ++i) {
      const Point& a = pts[i];
      const Point& b = pts[(i + 1) % pts.size()];
      if (a.y == b.y) continue;
      const bool down = a.y < b.y;
      const long double y0 = down ? a.y : b.y, y1 = down ? b.y : a.y;
      if (sy < y0 || sy >= y1) continue;
      const long double t = (sy - a.y) / (static_cast<long double>(b.y) - a.y);
      crossings.emplace_back(a.x + t * (static_cast<long double>(b.x) - a.x), down ? 1 : -1);
    }
    std::sort(crossings.begin(), crossings.end());
    int winding = 0;
    for (size_t k = 0; k + 1 < crossings.size(); ++k) {
      winding += crossings[k].second;
      if (winding == 0) continue;
      // Centres x + 0.5 in [crossing k, crossing k + 1).
      const long double from = std::ceil(crossings[k].first - 0.5L);
      const long double to = std::ceil(crossings[k + 1].first - 0.5L);
      if (to <= 0 || from >= width_ || to <= from) continue;
      Claim(static_cast<int32_t>(y), static_cast<int32_t>(std::max<long double>(from, 0)),
            static_cast<int32_t>(std::min<long double>(to, width_)), label);
    }
  }
}

}  // namespace kova
