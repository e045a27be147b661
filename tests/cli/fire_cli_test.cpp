// 'kova fire' as an author runs it: the cooling table, a fire's field and its picture.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "gfx/codecs.h"
#include "gfx/surface.h"
#include "scene/fire.h"
#include "testutil/run_kova.h"
#include "testutil/temp_dir.h"
#include "vfs/file_stream.h"

namespace kova {
namespace {

using test::RunKova;

std::vector<int> Numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<int> out;
  int v;
  while (in >> v)
    out.push_back(v);
  return out;
}

std::string TableLine(const FireDecayTable& t) {
  std::string s;
  for (uint8_t v : t)
    s += (s.empty() ? "" : " ") + std::to_string(v);
  return s + "\n";
}

// Each case compares the command's output with the library's own table, so the case passes for any
// table values as long as the command prints the table the fire uses. Without --power the creation
// table is printed. Power 400 must match power 255, so a power above 255 is clamped rather than
// refused; non-integers like "1.5" are refused further down.
TEST(FireCli, TablesAreTheOnesTheFireUses) {
  struct Case {
    std::vector<std::string> args;
    FireDecayTable expected;
  };
  const Case cases[] = {{{"fire", "--table"}, FireCreationDecay()},
                        {{"fire", "--table", "--power", "0"}, FireDecayForPower(0)},
                        {{"fire", "--table", "--power", "128"}, FireDecayForPower(128)},
                        {{"fire", "--table", "--power", "255"}, FireDecayForPower(255)},
                        {{"fire", "--table", "--power", "400"}, FireDecayForPower(255)}};
  for (const Case& c : cases) {
    const auto r = RunKova(c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, TableLine(c.expected)) << c.args.back();
  }
  // Besides matching the library, this pins the table at 1024 entries and two of its values; 173
  // and 226 are also the numbers seen in the one-step field below.
  const auto r = RunKova({"fire", "--table"});
  const std::vector<int> n = Numbers(r.out);
  ASSERT_EQ(n.size(), 1024u);
  EXPECT_EQ(n[778], 173);
  EXPECT_EQ(n[1016], 226);
}

// With --zero-noise the field is fully determined, so the whole text can be compared. "8x12"
// prints 12 lines of 8 numbers each, width first.
TEST(FireCli, FieldAfterStepsWithoutNoise) {
  auto r = RunKova({"fire", "--size", "8x12", "--zero-noise", "--steps", "1", "--field"});
  ASSERT_EQ(r.code, 0) << r.err;
  // 16 is the value of a cell that has not burnt; at zero steps every cell holds it (see the 5x4
  // run).
  const std::string empty = "16 16 16 16 16 16 16 16\n";
  std::string expected;
  for (int y = 0; y < 6; ++y)
    expected += empty;
  // After one step only the bottom six rows differ. The two lowest rows are all 254. In rows 6 to
  // 9 the outermost columns keep 16 or 254 while the six inner cells take 67, 173 or 226.
  expected +=
      "16 67 67 67 67 67 67 16\n"
      "16 173 173 173 173 173 173 16\n"
      "254 226 226 226 226 226 226 254\n"
      "254 226 226 226 226 226 226 254\n"
      "254 254 254 254 254 254 254 254\n"
      "254 254 254 254 254 254 254 254\n";
  EXPECT_EQ(r.out, expected);

  // Step two is checked only on rows 5 and 6. There the cells next to the edge columns (61, 113)
  // differ from the middle ones (72, 148), which shows the edge columns feed into their
  // neighbours.
  r = RunKova({"fire", "--size", "8x12", "--zero-noise", "--steps", "2", "--field"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<std::string> rows;
  for (std::string l; std::getline(lines, l);)
    rows.push_back(l);
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[5], "16 61 72 72 72 72 61 16");
  EXPECT_EQ(rows[6], "16 113 148 148 148 148 113 16");

  // Zero steps leave every cell at 16 even without --zero-noise, so noise shows only once a step
  // runs.
  r = RunKova({"fire", "--size", "5x4", "--steps", "0", "--field"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string empties;
  for (int y = 0; y < 4; ++y)
    empties += "16 16 16 16 16\n";
  EXPECT_EQ(r.out, empties);
}

TEST(FireCli, SeedsRepeatAndDiffer) {
  const auto run = [](std::vector<std::string> extra) {
    std::vector<std::string> args = {"fire", "--size", "20x30", "--field"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = RunKova(args);
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
  };
  const std::string byDefault = run({});
  // Leaving out --seed gives the same field as seed 0, and leaving out --steps gives the same
  // field as 25 steps.
  EXPECT_EQ(byDefault, run({"--seed", "0"}));
  EXPECT_EQ(byDefault, run({"--steps", "25"}));
  // Each of these options must change the default field: another seed, no noise, or power 255.
  EXPECT_NE(byDefault, run({"--seed", "1"}));
  EXPECT_NE(byDefault, run({"--zero-noise"}));
  EXPECT_NE(byDefault, run({"--power", "255"}));
  // 20 x 30 cells give 600 numbers.
  EXPECT_EQ(Numbers(byDefault).size(), 600u);
}

// The picture is drawn from the same one-step, noise-free field checked as text above.
TEST(FireCli, PictureIsWhatThePlayerDraws) {
  test::TempDir dir;
  const std::string out = (dir / "fire.png").string();
  auto r = RunKova({"fire", "--size", "8x12", "--zero-noise", "--steps", "1", "-o", out});
  ASSERT_EQ(r.code, 0) << r.err;
  TDIBSurface pic = ReadPng(ReadWholeFile(dir / "fire.png"), "fire.png");
  ASSERT_EQ(pic.Width(), 8);
  ASSERT_EQ(pic.Height(), 12);
  // Pixel (0,11) lies in the bottom row, whose cells are 254. Pixel (0,7) is an edge cell still at
  // 16 and comes out black. Pixel (3,7) holds 173 and must not be black.
  EXPECT_EQ(pic.GetPixel(0, 11), 0xFEE4ACu);
  EXPECT_EQ(pic.GetPixel(0, 7), 0x000000u);  // empty cells leave the black
  EXPECT_NE(pic.GetPixel(3, 7), 0x000000u);

  // 8x12 becomes 16x6. These sizes fit scaling each axis by its value over 256: 8 x 512 / 256 = 16
  // and 12 x 128 / 256 = 6. The "1,1" zoom below gives 0 x 0 the same way.
  r = RunKova(
      {"fire", "--size", "8x12", "--zero-noise", "--steps", "1", "--zoom", "512,128", "-o", out});
  ASSERT_EQ(r.code, 0) << r.err;
  pic = ReadPng(ReadWholeFile(dir / "fire.png"), "fire.png");
  ASSERT_EQ(pic.Width(), 16);
  ASSERT_EQ(pic.Height(), 6);
  // The bottom-right pixel of the zoomed picture keeps the bottom-row colour.
  EXPECT_EQ(pic.GetPixel(15, 5), 0xFEE4ACu);
}

// Every refusal must leave stdout empty and write to stderr. Bad values exit 1, while the unknown
// option --bright exits 2. Refused cases include: too small or too large sizes; --field together
// with -o; neither --field nor -o; --size with --table; --seed together with --zero-noise; no
// arguments at all.
TEST(FireCli, RefusedSizesAndMalformedValues) {
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  const Case cases[] = {
      {{"--size", "2x12", "--field"}, 1},
      {{"--size", "8x3", "--field"}, 1},
      {{"--size", "2049x2048", "--field"}, 1},
      {{"--size", "-8x12", "--field"}, 1},
      {{"--size", "8by12", "--field"}, 1},
      {{"--size", "8x", "--field"}, 1},
      {{"--size", "8x12", "--power", "hot", "--field"}, 1},
      {{"--size", "8x12", "--zoom", "512", "--field"}, 1},
      {{"--size", "8x12", "--steps", "-1", "--field"}, 1},
      {{"--size", "8x12", "--seed", "x", "--field"}, 1},
      {{"--size", "8x12", "--seed", "1", "--zero-noise", "--field"}, 1},
      {{"--size", "8x12", "--field", "-o", "x.png"}, 1},
      {{"--size", "8x12"}, 1},
      {{"--table", "--size", "8x12"}, 1},
      {{"--table", "--power", "1.5"}, 1},
      {{"--size", "8x12", "--zoom", "1,1", "-o", "x.png"}, 1},  // 0 x 0 pixels
      {{}, 1},
      {{"--size", "8x12", "--field", "--bright"}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"fire"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = RunKova(args);
    std::string what;
    for (const auto& a : c.args)
      what += a + " ";
    EXPECT_EQ(r.code, c.code) << what;
    EXPECT_TRUE(r.out.empty()) << what;
    EXPECT_FALSE(r.err.empty()) << what;
  }
}

}  // namespace
}  // namespace kova
