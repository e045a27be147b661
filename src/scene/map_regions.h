// The named regions of a map image (the file its MapSource names) and the mask that answers
// which region lies under a pixel. Each region is rasterised once, by pixel centres, into one
// label map of the picture's size; earlier regions win where regions overlap.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/geometry.h"

namespace kova {

struct MapRegion {
  enum Kind : uint8_t { kRectangle = 0, kEllipse = 1, kPolygon = 2 };
  std::string name;  // CP932, as scripts see it
  Kind kind = kRectangle;
  // Rectangles and ellipses: left, top, right, bottom, all inclusive (normalised when read).
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::vector<Point> points;  // polygons, filled by the non-zero winding rule
  bool operator==(const MapRegion&) const = default;

  // A rectangle or an ellipse inscribed in (left, top, right, bottom).
  static MapRegion Box(std::string name, Kind kind, int32_t left, int32_t top, int32_t right,
                       int32_t bottom) {
    MapRegion m;
    m.name = std::move(name);
    m.kind = kind;
    m.left = left;
    m.top = top;
    m.right = right;
    m.bottom = bottom;
    return m;
  }
  static MapRegion Polygon(std::string name, std::vector<Point> points) {
    MapRegion m;
    m.name = std::move(name);
    m.kind = kPolygon;
    m.points = std::move(points);
    return m;
  }
};

// Reads a map file; a damaged one throws FormatError naming `file` and the offset.
std::vector<MapRegion> ReadMapFile(std::span<const uint8_t> data, std::string_view file);
Bytes WriteMapFile(std::span<const MapRegion> regions);

class MapRegionMask {
 public:
  MapRegionMask() = default;
  // Rasterises the regions over a picture of width x height pixels.
  MapRegionMask(int32_t width, int32_t height, std::span<const MapRegion> regions);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  static constexpr size_t kMaxRegions = 65535;
  // The index of the region under pixel (x, y); -1 for none or outside the picture.
  int32_t RegionAt(int32_t x, int32_t y) const;

 private:
  void Claim(int32_t y, int32_t x0, int32_t x1, uint16_t label);
  void FillRectangle(const MapRegion& r, uint16_t label);
  void FillEllipse(const MapRegion& r, uint16_t label);
  void FillPolygon(const MapRegion& r, uint16_t label);

  int32_t width_ = 0, height_ = 0;
  // Region index + 1 per pixel; 0 where no region lies.
  std::vector<uint16_t> labels_;
};

}  // namespace kova
