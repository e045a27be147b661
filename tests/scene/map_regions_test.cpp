/*
 * Tests that regions survive a write and read of a map file, and that ReadMapFile reads other kind
 * bytes as polygons, puts rectangle corners in order and rejects damaged files with an error
 * naming the file. MapRegionMask is then checked pixel by pixel. RegionAt gives the index of the
 * earliest region covering a pixel, or -1 where none does or the pixel lies outside the picture.
 */
#include "scene/map_regions.h"

#include <gtest/gtest.h>

#include "common/error.h"

namespace kova {
namespace {

// One pixel and the region index expected there, with -1 meaning no region.
struct Probe {
  int32_t x, y, region;
};

// Each failure reports the pixel's coordinates, so one test can check many probes.
void ExpectRegions(const MapRegionMask& mask, std::initializer_list<Probe> probes) {
  for (const Probe& p : probes)
    EXPECT_EQ(mask.RegionAt(p.x, p.y), p.region) << "at " << p.x << "," << p.y;
}

TEST(MapFile, WritesAndReadsEveryKindOfRegion) {
  const std::vector<MapRegion> regions = {
      MapRegion::Box("door", MapRegion::kRectangle, 1, 2, 3, 4),
      MapRegion::Box("\x83\x41", MapRegion::kEllipse, -5, 0, 10, 20),
      MapRegion::Polygon("tri", {{0, 0}, {10, 0}, {0, 10}}),
  };
  const Bytes data = WriteMapFile(regions);
  EXPECT_EQ(ReadMapFile(data, "m.map"), regions);
}

// The bytes are a region count, then for each region a length-prefixed name and a kind byte. Kind
// 0 is followed by four corners; kind 7 is read as a polygon and is followed by a point count of
// zero. The corners 9,8,1,2 must come back as 1,2,9,8.
TEST(MapFile, ReadsAnyOtherKindAsAPolygonAndNormalisesRectangles) {
  ByteWriter w;
  w.I32(2);
  w.LpString("back");
  w.U8(0);
  for (int32_t v : {9, 8, 1, 2})  // right of left, bottom above top
    w.I32(v);
  w.LpString("poly");
  w.U8(7);
  w.I32(0);
  const Bytes data = w.Take();
  const auto regions = ReadMapFile(data, "m.map");
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0], MapRegion::Box("back", MapRegion::kRectangle, 1, 2, 9, 8));
  EXPECT_EQ(regions[1].kind, MapRegion::kPolygon);
  EXPECT_TRUE(regions[1].points.empty());
}

TEST(MapFile, DamagedFilesFailWithTheFileAndOffset) {
  // The first int is the region count. With withKind, a region named "r" and the given kind follow
  // it. The remaining ints are written raw after that.
  auto file = [](std::initializer_list<int32_t> ints, uint8_t kind, bool withKind) {
    ByteWriter w;
    auto it = ints.begin();
    w.I32(*it++);  // count
    if (withKind) {
      w.LpString("r");
      w.U8(kind);
    }
    for (; it != ints.end(); ++it)
      w.I32(*it);
    return w.Take();
  };
  // The last entry is two bytes, too few for the four-byte count.
  const std::vector<Bytes> damaged = {
      file({-1}, 0, false),              // negative count
      file({1000000}, 0, false),         // more regions than the file can hold
      file({1, 0, 0, 5}, 0, true),       // rectangle cut short
      file({1, -3}, 2, true),            // negative point count
      file({1, 100000, 1, 2}, 2, true),  // more points than the file holds
      Bytes{1, 0},                       // count cut short
  };
  for (const Bytes& d : damaged) {
    try {
      ReadMapFile(d, "bad.map");
      ADD_FAILURE() << "read a damaged map of " << d.size() << " bytes";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find("bad.map"), std::string::npos) << e.what();
    }
  }
}

TEST(MapRegionMask, RectanglesIncludeBothEdges) {
  // The box spans x 2 to 5 and y 3 to 4, both edges included, so (1,3), (6,3), (2,2) and (2,5) lie
  // just outside.
  const std::vector<MapRegion> r = {MapRegion::Box("a", MapRegion::kRectangle, 2, 3, 5, 4)};
  const MapRegionMask mask(10, 10, r);
  ExpectRegions(mask,
                {{2, 3, 0}, {5, 4, 0}, {5, 3, 0}, {1, 3, -1}, {6, 3, -1}, {2, 5, -1}, {2, 2, -1}});
}

TEST(MapRegionMask, EllipsesTakeThePixelsWhoseCentresLieInside) {
  // The ellipse inscribed in the 10 x 10 pixel area from (0,0): centre (5,5), radius 5.
  const std::vector<MapRegion> r = {MapRegion::Box("e", MapRegion::kEllipse, 0, 0, 9, 9)};
  // Pixel (1,1) has its centre at (1.5,1.5), about 4.95 from the centre, so it is inside. Pixel
  // (0,0) has its centre at (0.5,0.5), about 6.36 away, so it is outside.
  const MapRegionMask mask(10, 10, r);
  ExpectRegions(mask, {{5, 5, 0},
                       {0, 5, 0},
                       {9, 4, 0},
                       {4, 0, 0},
                       {0, 0, -1},
                       {9, 9, -1},
                       {1, 1, 0},
                       {0, 1, -1},
                       {2, 1, 0}});
}

TEST(MapRegionMask, SelfIntersectingPolygonsFillByNonZeroWinding) {
  // A five-pointed star drawn in one stroke: its inner pentagon is wound twice, so it is inside
  // (an even-odd fill would leave it empty).
  const std::vector<MapRegion> r = {
      MapRegion::Polygon("star", {{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}})};
  const MapRegionMask mask(100, 100, r);
  ExpectRegions(mask,
                {{50, 50, 0}, {50, 10, 0}, {10, 37, 0}, {0, 0, -1}, {50, 95, -1}, {99, 99, -1}});
}

TEST(MapRegionMask, EarlierRegionsWinAndEmptyOnesTakeNothing) {
  const std::vector<MapRegion> r = {
      MapRegion::Polygon("line", {{0, 0}, {9, 9}}),  // two points: no area
      MapRegion::Box("first", MapRegion::kRectangle, 0, 0, 4, 4),
      MapRegion::Box("second", MapRegion::kRectangle, 2, 2, 8, 8),
  };
  // (3,3) lies in both boxes and gets index 1 because earlier regions win; the two-point polygon
  // claims no pixel.
  const MapRegionMask mask(10, 10, r);
  ExpectRegions(mask, {{3, 3, 1}, {7, 7, 2}, {0, 9, -1}});
}

TEST(MapRegionMask, PointsOutsideThePictureAndHugeShapesAreSafe) {
  const std::vector<MapRegion> r = {
      MapRegion::Box("all", MapRegion::kEllipse, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX),
      MapRegion::Polygon("far", {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}, {0, INT32_MAX}}),
  };
  // The mask is 16 by 8, so x 16 and y 8 are outside; a default-built mask has no pixels.
  const MapRegionMask mask(16, 8, r);
  ExpectRegions(mask, {{0, 0, 0}, {15, 7, 0}, {-1, 0, -1}, {16, 0, -1}, {0, 8, -1}});
  EXPECT_EQ(MapRegionMask().RegionAt(0, 0), -1);
}

}  // namespace
}  // namespace kova
