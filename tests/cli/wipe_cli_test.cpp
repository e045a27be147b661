// 'kova wipe' as a user runs it: one frame of a transition between two pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/codecs.h"
#include "gfx/surface.h"
#include "testutil/run_kova.h"
#include "testutil/temp_dir.h"
#include "vfs/file_stream.h"

namespace kova {
namespace {

using test::RunKova;

// Fills a w by h 24-bit picture with colour c and writes it under dir: as BMP when the name ends
// in ".bmp", as PNG otherwise. It returns the full path for use on the command line.
std::string Solid(const test::TempDir& dir, const std::string& name, int w, int h, uint32_t c) {
  TDIBSurface s(w, h, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      s.SetPixel(x, y, c);
  const auto path = dir / name;
  WriteFileAtomic(path, name.ends_with(".bmp") ? WriteBmp24(s) : WritePng(s));
  return path.string();
}

TDIBSurface Read(const test::TempDir& dir, const std::string& name) {
  return ReadPng(ReadWholeFile(dir / name), name);
}

TEST(WipeCli, RendersTheFrameAtTheProgress) {
  test::TempDir dir;
  const std::string a = Solid(dir, "a.png", 8, 8, 0xFF0000), b = Solid(dir, "b.png", 8, 8, 0x0000FF);
  const std::string out = (dir / "out.png").string();
  // Every case shares the same pictures and output path, so each run overwrites out.png. Its extra
  // arguments always begin --type, value, --duration, value, --t, value.
  struct Case {
    std::vector<std::string> extra;
    int x, y;
    uint32_t expect;
  } cases[] = {
      {{"--type", "36", "--duration", "10", "--t", "5"}, 4, 4, 0x0000FF},
      {{"--type", "36", "--duration", "10", "--t", "5"}, 0, 0, 0xFF0000},
      {{"--type", "36", "--duration", "10", "--t", "5", "--reverse"}, 0, 0, 0x0000FF},
      {{"--type", "36", "--duration", "10", "--t", "10"}, 4, 4, 0xFF0000},  // finished: A
      // Blinds with period 4: columns 0 and 1 open first.
      {{"--type", "2", "--duration", "100", "--t", "30", "--p0", "4"}, 0, 0, 0x0000FF},
      {{"--type", "2", "--duration", "100", "--t", "30", "--p0", "4"}, 3, 0, 0xFF0000},
      {{"--type", "1", "--duration", "2", "--t", "1"}, 0, 0, 0x7E007F},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"wipe", "--from", a, "--to", b, "-o", out};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto r = RunKova(args);
    ASSERT_EQ(r.code, 0) << r.err;
    // extra[1] and extra[5] are the type and time, which labels a failing case.
    EXPECT_EQ(Read(dir, "out.png").GetPixel(c.x, c.y), c.expect) << c.extra[1] << " " << c.extra[5];
  }
}

// The picture is black and the target white, so the output shows only how far each pixel has moved
// toward the target.
TEST(WipeCli, RulePictureAndSeed) {
  test::TempDir dir;
  const std::string a = Solid(dir, "a.png", 8, 2, 0x000000), b = Solid(dir, "b.png", 8, 2, 0xFFFFFF);
  TDIBSurface rule(2, 1, 24);
  rule.SetPixel(0, 0, 0xFFFFFF);
  rule.SetPixel(1, 0, 0x000000);
  WriteFileAtomic(dir / "rule.bmp", WriteBmp24(rule));
  auto r = RunKova({"wipe", "--type", "19", "--from", a, "--to", b, "--duration", "512", "--t",
                    "200", "--rule", (dir / "rule.bmp").string(), "-o", (dir / "s.png").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  const TDIBSurface s = Read(dir, "s.png");
  // The formula gives 50745 >> 8 = 198, 0xC6, in each channel.
  EXPECT_EQ(s.GetPixel(2, 0), 0xC6C6C6u);  // white rule: 255 * 199 >> 8
  // Black source with no progress yet leaves 0.
  EXPECT_EQ(s.GetPixel(3, 1), 0u);         // black rule: not yet

  // The 64x64 black and white pictures give the random pattern room to show. The same seed must
  // give byte-identical files, even when r1.png is rewritten by a later run; a different seed must
  // give a different file.
  const std::string c = Solid(dir, "c.png", 64, 64, 0), d = Solid(dir, "d.png", 64, 64, 0xFFFFFF);
  const auto render = [&](const std::string& seed, const std::string& name) {
    const auto res = RunKova({"wipe", "--type", "38", "--from", c, "--to", d, "--duration", "100",
                              "--t", "40", "--p0", "10", "--seed", seed, "-o",
                              (dir / name).string()});
    EXPECT_EQ(res.code, 0) << res.err;
    // Whole encoded files are compared, not decoded pixels.
    return ReadWholeFile(dir / name);
  };
  EXPECT_EQ(render("7", "r1.png"), render("7", "r2.png"));
  EXPECT_NE(render("7", "r1.png"), render("8", "r3.png"));
}

// Argument errors exit with 2: no --type, types 0 and 39, a non-numeric type, and an unknown
// option. Pictures of different sizes (8x8 against 4x4) and a missing input file exit with 1.
// Every failure must write something to stderr.
TEST(WipeCli, Errors) {
  test::TempDir dir;
  const std::string a = Solid(dir, "a.png", 8, 8, 0), b = Solid(dir, "b.png", 4, 4, 0);
  const std::string out = (dir / "o.png").string();
  const struct {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{"wipe", "--from", a, "--to", a, "--duration", "1", "--t", "0", "-o", out}, 2},
      {{"wipe", "--type", "0", "--from", a, "--to", a, "--duration", "1", "--t", "0", "-o", out}, 2},
      {{"wipe", "--type", "39", "--from", a, "--to", a, "--duration", "1", "--t", "0", "-o", out},
       2},
      {{"wipe", "--type", "x", "--from", a, "--to", a, "--duration", "1", "--t", "0", "-o", out}, 2},
      {{"wipe", "--type", "1", "--from", a, "--to", a, "--duration", "1", "--t", "0", "-o", out,
        "--bogus"},
       2},
      {{"wipe", "--type", "1", "--from", a, "--to", b, "--duration", "1", "--t", "0", "-o", out}, 1},
      {{"wipe", "--type", "1", "--from", (dir / "none.png").string(), "--to", a, "--duration", "1",
        "--t", "0", "-o", out},
       1},
  };
  for (const auto& c : cases) {
    const auto r = RunKova(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_FALSE(r.err.empty());
  }
}

}  // namespace
}  // namespace kova
