// The author's forms of pictures, animations and map regions that `kova build` converts.
#include <gtest/gtest.h>

#include "authoring/asset_forms.h"
#include "authoring/source_syntax.h"
#include "authoring/title_build.h"
#include "gfx/codecs.h"
#include "gfx/vel.h"
#include "scene/map_regions.h"
#include "testutil/temp_dir.h"
#include "vfs/archive.h"

namespace kova {
namespace {

// A w x h PNG of one colour, alpha a.
Bytes Png(int32_t w, int32_t h, uint32_t rgb, uint8_t a = 255) {
  // A 24-bit surface with a separate alpha plane, so the PNG written carries the alpha value given
  // for every pixel.
  TDIBSurface s;
  s.SetSize(w, h, 24);
  TDIBSurface& alpha = s.CreateAlphaPlane();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      s.SetPixel(x, y, rgb);
      alpha.SetPixel(x, y, a);
    }
  return WritePng(s);
}

TEST(AssetForms, MapTextGivesTheRegionsInOrder) {
  // Lines starting with '#' and blank lines are skipped, a quoted name may contain spaces, a CRLF
  // ending is accepted, and each kind takes its numbers after the name.
  const Bytes map = authoring::MapTextToMap(
      "# doors\n"
      "door rect 10 20 5 40\n"
      "\"窓 1\" ellipse 0 0 9 9\r\n"
      "\n"
      "roof poly 0 0 10 0 5 8\n",
      "m.kmap");
  // ReadMapFile reads the binary map back; regions keep the order of the text lines.
  const std::vector<MapRegion> r = ReadMapFile(map, "m.map");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].name, "door");
  EXPECT_EQ(r[0].kind, MapRegion::kRectangle);
  // Stored as written; the reader puts left and right in order.
  EXPECT_EQ(r[0].left, 5);
  EXPECT_EQ(r[0].right, 10);
  // The name comes back as the map's stored bytes rather than the UTF-8 of the text form, so it is
  // compared against raw bytes.
  EXPECT_EQ(r[1].name, "\x91\x8b 1");
  EXPECT_EQ(r[1].kind, MapRegion::kEllipse);
  // A poly keeps its points in the order written, three here as the minimum.
  EXPECT_EQ(r[2].points, (std::vector<Point>{{0, 0}, {10, 0}, {5, 8}}));
  // Names of bytes that are not whole characters are written as escapes and read back.
  const Bytes odd = authoring::MapTextToMap("\"\\x81\\x01\\\"\" rect 0 0 1 1\n", "o.kmap");
  EXPECT_EQ(authoring::MapToText(odd, "o.map"), "\"\\x81\\x01\\\"\" rect 0 0 1 1\n");
  EXPECT_EQ(ReadMapFile(odd, "o.map")[0].name, "\x81\x01\"");
  // The text form of a map file reads back to the same regions.
  EXPECT_EQ(ReadMapFile(authoring::MapTextToMap(authoring::MapToText(map, "m.map"), "again"), "a"),
            r);
}

TEST(AssetForms, BadLinesNameTheFileAndLine) {
  const struct {
    const char* text;
    int line;
    const char* message;
  } cases[] = {
      {"a rect 1 2 3\n", 1, "bottom must be an integer"},
      {"\na circle 1 2 3 4\n", 2, "rect, ellipse or poly expected"},
      {"a poly 0 0 1 1\n", 1, "3 points at least"},
      {"a poly 0 0 1 1 2\n", 1, "needs x and y"},
      {"a rect 1 2 3 4 5\n", 1, "unexpected '5'"},
      {"a rect 1 2 3 x\n", 1, "must be an integer, not 'x'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      authoring::MapTextToMap(c.text, "m.kmap");
      ADD_FAILURE() << "accepted";
    } catch (const authoring::SourceError& e) {
      EXPECT_EQ(e.File(), "m.kmap");
      EXPECT_EQ(e.Line(), c.line);
      EXPECT_NE(e.What().find(c.message), std::string::npos) << e.What();
    }
  }
}

TEST(AssetForms, AnimationsAndPicturesBecomeVel) {
  test::TempDir d;
  d.Write("src/kova.kps", "title = \"T\"\nstart = \"main.ksb\"\n");
  d.Write("src/main.kss", "Calc\n");
  // Red is half transparent (alpha 128) and blue is opaque, so the alpha checks below can tell
  // them apart.
  const Bytes red = Png(4, 2, 0xFF0000, 128), blue = Png(4, 2, 0x0000FF);
  d.Write("src/pic/red.png", red);
  d.Write("src/pic/frames/blue.png", blue);
  // A .kani lists one frame picture per line with a delay, with paths relative to the .kani's own
  // folder, so frames/blue.png resolves to src/pic/frames/blue.png.
  d.Write("src/pic/walk.kani", "# two frames\nred.png 100\nframes/blue.png 250\n");
  d.Write("src/doors.kmap", "door rect 0 0 3 3\n");
  authoring::BuildOptions o{d / "src", d / "out"};
  authoring::RegisterAuthorForms(o.converters);
  const authoring::BuildReport rep = authoring::BuildTitle(o);
  EXPECT_EQ(rep.converted, 4);

  TVrFileCollection a;
  a.OpenArchive(d / "out/game.dat");
  TVellFrameList walk;
  // Archive entry names use backslashes as separators.
  walk.LoadFromBytes(a.ReadEntryBytes("pic\\walk.vel"), "walk.vel", false, false);
  ASSERT_EQ(walk.Count(), 2);
  EXPECT_EQ(walk.Frame(0).delay, 100);
  EXPECT_EQ(walk.Frame(1).delay, 250);
  // The bottom-right pixel of the second frame must be blue, showing the frames kept their order.
  EXPECT_EQ(walk.Frame(1).picture.NativeToRGB(walk.Frame(1).picture.GetPixel(3, 1)), 0x0000FFu);
  TVellFrameList pic;
  pic.LoadFromBytes(a.ReadEntryBytes("pic\\red.vel"), "red.vel", false, false);
  ASSERT_EQ(pic.Count(), 1);
  // A single picture becomes a one-frame .vel that keeps its alpha plane.
  ASSERT_NE(pic.Frame(0).picture.AlphaPlane(), nullptr);
  EXPECT_EQ(pic.Frame(0).picture.AlphaPlane()->GetPixel(0, 0), 128u);
  EXPECT_EQ(ReadMapFile(a.ReadEntryBytes("doors.map"), "doors.map").size(), 1u);
  // The source PNG is not stored under its own name once converted.
  EXPECT_EQ(a.FindEntry("pic\\red.png"), nullptr);

  // A delay of 0 and a frame picture that does not exist both stop the build with a SourceError.
  d.Write("src/pic/walk.kani", "red.png 0\n");
  EXPECT_THROW(authoring::BuildTitle(o), authoring::SourceError);
  d.Write("src/pic/walk.kani", "missing.png 10\n");
  EXPECT_THROW(authoring::BuildTitle(o), authoring::SourceError);
}

}  // namespace
}  // namespace kova
