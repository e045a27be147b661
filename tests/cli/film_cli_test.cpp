// 'kova film' and films in 'kova build' as an author runs them.
#include <gtest/gtest.h>

#include <algorithm>

#include "scene/film_file.h"
#include "testutil/run_kova.h"
#include "testutil/temp_dir.h"
#include "vfs/file_stream.h"

namespace kova {
namespace {

using test::RunKova;

// A version 106 film (30 fps times, doubled on use) with a chain of two tracks.
const char* const kChain =
    "film cinema version=106 width=320 height=240 loop_start=5\n"
    "track picture #walk\n"
    "  start=10 length=20\n"
    "  source=\"..\\\\pic\\\\walk.vel\"\n"
    "  end_pos=50,60\n"
    "track sound\n"
    "  parent=#walk\n"
    "  start=20 length=40\n"
    "  source=\"se.wav\"\n"
    "  start_volume=-10000 end_volume=0\n"
    "  back_screen=1\n";

// kChain is a version 106 film, and the dump shows its times doubled. loop_start 5 becomes 10. The
// picture's start 10 and length 20 become 20 and 40. The sound's start 20 and length 40 become 40
// and 80. Its volumes -10000 and 0 appear as 0 and 1000.
TEST(FilmCli, DumpsHeaderTracksAndConvertedValues) {
  test::TempDir d;
  d.Write("walk.kfs", kChain);
  // Compiling from the text form is needed first, because dump reads only the binary film.
  const auto compiled =
      RunKova({"film", "compile", (d / "walk.kfs").string(), "-o", (d / "walk.kcm").string()});
  ASSERT_EQ(compiled.code, 0) << compiled.err;

  const auto dump = RunKova({"film", "dump", (d / "walk.kcm").string()});
  ASSERT_EQ(dump.code, 0) << dump.err;
  const std::string& j = dump.out;
  // The sound is a child of the picture, so its parent index is 0 and its abs_start is the
  // parent's abs_start plus its own start: 20 + 40 = 60. back_screen=1 shows up as
  // "screen_tracks": true. The first track record lies at byte offset 42.
  for (const char* want :
       {"\"kind\": \"cinema\"", "\"version\": 106", "\"width\": 320", "\"height\": 240",
        "\"background\": -1", "\"relative\": 0", "\"base_point\": [0, 0]", "\"loop_start\": 10",
        // the sound ends at 20 + 40 + 80 frames
        "\"total_frames\": 140", "\"screen_tracks\": true",
        "{\"offset\": 42, \"type\": 0, \"type_name\": \"picture\", \"parent\": -1, "
        "\"abs_start\": 20",
        "\"length\": 40, \"start\": 20,", "\"end_pos\": [50, 60]",
        "\"source\": \"..\\\\pic\\\\walk.vel\"",
        "\"type\": 4, \"type_name\": \"sound\", \"parent\": 0, \"abs_start\": 60",
        "\"length\": 80, \"start\": 40,", "\"start_volume\": 0, \"end_volume\": 1000",
        "\"start_zoom_y\": 1", "\"clip_x_mode\": 0"}) {
    EXPECT_NE(j.find(want), std::string::npos) << want << "\n" << j;
  }
  // Sources made absolute against the film's name as given: without any '\' it has no folder.
  EXPECT_NE(j.find("\"source_path\": \"pic\\\\walk.vel\""), std::string::npos) << j;
  // No "line_space_raw" key appears in this film's dump.
  EXPECT_EQ(j.find("line_space_raw"), std::string::npos);
}

// Damaged binaries exit with 1. The message names the byte offset that failed and fits on one
// line.
TEST(FilmCli, DamagedFilesAndUsage) {
  test::TempDir d;
  d.Write("walk.kfs", kChain);
  ASSERT_EQ(
      RunKova({"film", "compile", (d / "walk.kfs").string(), "-o", (d / "walk.kcm").string()}).code,
      0);
  Bytes data = ReadWholeFile(d / "walk.kcm");
  // Offset 42 is where the dump above placed the first track, so setting it to 9 gives that track
  // an unknown type.
  data[42] = 9;  // the first track's type
  d.Write("bad.kcm", data);
  const auto bad = RunKova({"film", "dump", (d / "bad.kcm").string()});
  EXPECT_EQ(bad.code, 1);
  // Nothing is printed to stdout when the film cannot be read.
  EXPECT_TRUE(bad.out.empty());
  EXPECT_NE(bad.err.find("offset 42: track type 9 is unknown"), std::string::npos) << bad.err;
  EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
  // The file is only 14 bytes long, and the error it causes names offset 13.
  d.Write("short.kcm", std::string("KovaCinema108\x01", 14));
  const auto cut = RunKova({"film", "decompile", (d / "short.kcm").string()});
  EXPECT_EQ(cut.code, 1);
  EXPECT_NE(cut.err.find("offset 13"), std::string::npos) << cut.err;
  d.Write("pic.kcm", "not a film at all");
  EXPECT_EQ(RunKova({"film", "dump", (d / "pic.kcm").string()}).code, 1);
  d.Write("bad.kfs", "film cinema version=108\ntrack box\n  wings=2\n");
  const auto src = RunKova({"film", "compile", (d / "bad.kfs").string(), "-o", "x.kcm"});
  EXPECT_EQ(src.code, 1);
  EXPECT_NE(src.err.find("bad.kfs:3: a box track has no key 'wings'"), std::string::npos)
      << src.err;

  const std::vector<std::vector<std::string>> usage = {
      {"film"},
      {"film", "play", "a.kcm"},
      {"film", "dump"},
      {"film", "dump", (d / "walk.kcm").string(), "--frames", "10:0"},
      {"film", "dump", (d / "walk.kcm").string(), "--frames", "0"},
      {"film", "compile", (d / "walk.kfs").string()},
      {"film", "decompile", "a.kcm", "b.kcm"},
  };
  for (const auto& args : usage) {
    const auto r = RunKova(args);
    EXPECT_EQ(r.code, 2) << args.size() << " " << r.err;
  }
}

// A relative motion and a transition: the values per frame as the tracks hand them over,
// positions as if the control stood at the base point.
TEST(FilmCli, DumpsFramesTrackByTrack) {
  // The box moves from 10 to 30 over 3 frames, so frames 0, 1 and 2 give 10, 20 and 30, reaching
  // the end on the last frame. The box is then outside from frame 3 on. The transition covers
  // frames 60 to 89.
  test::TempDir d;
  d.Write("m.kfs",
          "film motion version=108 width=100 height=100 relative=1 base_point=10,10\n"
          "track box\n"
          "  length=3\n"
          "  start_pos=10,10 end_pos=30,10\n"
          "track transition\n"
          "  start=60 length=30\n");
  ASSERT_EQ(RunKova({"film", "compile", (d / "m.kfs").string(), "-o", (d / "m.kmt").string()}).code,
            0);
  // The range "0:2" includes both ends, so three frame lines are dumped.
  const auto first = RunKova({"film", "dump", (d / "m.kmt").string(), "--frames", "0:2"});
  ASSERT_EQ(first.code, 0) << first.err;
  for (const char* want : {"{\"frame\": 0, \"tracks\": [{\"inside\": true, \"left\": 10,",
                           "{\"frame\": 1, \"tracks\": [{\"inside\": true, \"left\": 20,",
                           "{\"frame\": 2, \"tracks\": [{\"inside\": true, \"left\": 30,",
                           "\"clipheight\": 0}, {\"inside\": false}]}"})
    EXPECT_NE(first.out.find(want), std::string::npos) << want << "\n" << first.out;
  // Frame 89 is the transition's last frame, with progress 29 of 30. At frame 90 neither track is
  // inside.
  const auto wipe = RunKova({"film", "dump", (d / "m.kmt").string(), "--frames", "89:90"});
  ASSERT_EQ(wipe.code, 0) << wipe.err;
  EXPECT_NE(wipe.out.find("{\"inside\": true, \"progress\": 29, \"duration\": 30}"),
            std::string::npos)
      << wipe.out;
  EXPECT_NE(wipe.out.find("{\"frame\": 90, \"tracks\": [{\"inside\": false}, {\"inside\": false}]}"),
            std::string::npos)
      << wipe.out;
}

TEST(FilmCli, DecompileCompileRoundTrip) {
  test::TempDir d;
  d.Write("walk.kfs", kChain);
  ASSERT_EQ(
      RunKova({"film", "compile", (d / "walk.kfs").string(), "-o", (d / "walk.kcm").string()}).code,
      0);
  Bytes data = ReadWholeFile(d / "walk.kcm");
  data.push_back(0xEE);  // a byte after the last track
  d.Write("odd.kcm", data);
  const auto text = RunKova({"film", "decompile", (d / "odd.kcm").string()});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.out.find("trailing=ee\n"), std::string::npos) << text.out;
  ASSERT_EQ(
      RunKova({"film", "decompile", (d / "odd.kcm").string(), "-o", (d / "odd.kfs").string()}).code,
      0);
  EXPECT_EQ(ReadWholeFile(d / "odd.kfs"), Bytes(text.out.begin(), text.out.end()));
  const auto again =
      RunKova({"film", "compile", (d / "odd.kfs").string(), "-o", (d / "again.kcm").string()});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(ReadWholeFile(d / "again.kcm"), data);
}

// Build turns each .kfs source into a .kcm or .kmt film in game.dat, matching the kind named in
// the source. A .kmt given as a file is copied unchanged, no .kfs name reaches the archive, and a
// bad source fails the build with its file and line.
TEST(FilmCli, BuildCompilesSourcesAndCopiesFilms) {
  test::TempDir d;
  d.Write("src/kova.kps", "title = \"T\"\nstart = \"main.ksb\"\n");
  d.Write("src/main.kss", "Calc\n");
  d.Write("src/film/walk.kfs", kChain);
  d.Write("src/film/hop.kfs", "film motion version=108\ntrack box\n");
  FilmFile kept;
  kept.kind = FilmKind::kMotion;
  kept.trailing = {1, 2};
  d.Write("src/film/kept.kmt", WriteFilmFile(kept));
  const auto built = RunKova({"build", (d / "src").string(), "-o", (d / "out").string()});
  ASSERT_EQ(built.code, 0) << built.err;
  const auto list = RunKova({"archive", "list", (d / "out/game.dat").string()});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_NE(list.out.find("film\\walk.kcm"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("film\\hop.kmt"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("film\\kept.kmt"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find(".kfs"), std::string::npos) << list.out;

  // Films given as files are copied as they are.
  const auto cat = RunKova({"archive", "cat", (d / "out/game.dat").string(), "film\\kept.kmt"});
  ASSERT_EQ(cat.code, 0) << cat.err;
  EXPECT_EQ(Bytes(cat.out.begin(), cat.out.end()), WriteFilmFile(kept));

  d.Write("src/film/bad.kfs", "film motion version=108\ntrack box\n  wings=2\n");
  const auto bad = RunKova({"build", (d / "src").string(), "-o", (d / "out2").string()});
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("bad.kfs:3:"), std::string::npos) << bad.err;
}

// The three interpolation modes over 11 frames, and a chained track, as a film written by an
// author plays them.
TEST(FilmCli, ModesAndChainsFromASource) {
  test::TempDir d;
  d.Write("modes.kfs",
          "film cinema version=108 width=200 height=100\n"
          "track box\n  length=11\n  start_pos=0,0 end_pos=100,0\n"
          "track box\n  length=11\n  start_pos=0,0 end_pos=100,0 x_mode=1\n"
          "track box\n  length=11\n  start_pos=0,0 end_pos=100,0 x_mode=2\n"
          "track box #a\n  length=11\n  start_pos=0,0 end_pos=100,0\n"
          "track box\n  parent=#a start=11 length=5\n  end_pos=150,0\n");
  ASSERT_EQ(RunKova({"film", "compile", (d / "modes.kfs").string(), "-o",
                     (d / "modes.kcm").string()})
                .code,
            0);
  // Frames 0 to 11 are dumped, which is twelve frames. The four 11-frame tracks are outside at
  // frame 11, so each collects eleven values.
  const auto dump = RunKova({"film", "dump", (d / "modes.kcm").string(), "--frames", "0:11"});
  ASSERT_EQ(dump.code, 0) << dump.err;
  // The left of track t in each frame, read back from the dump's frame lines.
  std::vector<std::vector<int>> lefts(5);
  size_t at = 0;
  while ((at = dump.out.find("{\"frame\": ", at)) != std::string::npos) {
    const size_t end = dump.out.find("]}", at);
    size_t track = 0, p = at;
    while ((p = dump.out.find("{\"inside\": ", p + 1)) != std::string::npos && p < end) {
      const size_t left = dump.out.find("\"left\": ", p);
      // The offset p + 11 is just past `{"inside": `, and left + 8 is just past `"left": `. The
      // check left < end stops a key from a later frame line from being taken.
      if (dump.out.compare(p + 11, 4, "true") == 0 && left < end)
        lefts[track].push_back(std::stoi(dump.out.substr(left + 8)));
      ++track;
    }
    at = end;
  }
  EXPECT_EQ(lefts[0], (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  EXPECT_EQ(lefts[1], (std::vector<int>{0, 4, 9, 16, 24, 35, 46, 58, 72, 86, 100}));
  EXPECT_EQ(lefts[2], (std::vector<int>{0, 14, 28, 42, 54, 65, 76, 84, 91, 96, 100}));
  // With a child the parent stops one step short; the child starts at the parent's end.
  EXPECT_EQ(lefts[3], (std::vector<int>{0, 9, 18, 27, 36, 45, 54, 63, 72, 81, 90}));
  // The child's start of 11 falls on frame 11, the only dumped frame where it is inside, and it
  // stands at 100.
  EXPECT_EQ(lefts[4], (std::vector<int>{100}));
}

}  // namespace
}  // namespace kova
