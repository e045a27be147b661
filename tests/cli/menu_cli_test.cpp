// 'kova menu' as an author runs it: compile a source, dump it as JSON, decompile it back, and
// what a damaged file says; 'kova build' compiles the title's menu sources.
#include <gtest/gtest.h>

#include "testutil/run_kova.h"
#include "testutil/temp_dir.h"

namespace kova {
namespace {

using test::RunKova;

const char* kSource =
    "menu version=101 size=320,240\n"
    "item \"start\"\n"
    "  x=10\n"
    "  y=20\n"
    "  normal_source=\"menu\\\\start.vel\"\n"
    "  capture_mask=1\n"
    "  disabled_source=\"menu\\\\off.vel\"\n"
    "  overlay_x=5\n"
    "item \"続き\"\n"
    "  hover_source=\"hover.kmt\"\n"
    "  cursor=\"hand.cur\"\n";

TEST(MenuCli, CompileDumpAndDecompileAgree) {
  const test::TempDir dir;
  const auto compiled = RunKova({"menu", "compile", dir.Write("top.kms", kSource).string(), "-o",
                                 (dir / "top.kpm").string()});
  ASSERT_EQ(compiled.code, 0) << compiled.err;
  // The JSON dump is checked by substrings, with paths keeping their escaped backslashes and
  // non-ASCII names printed as they are.
  const auto dump = RunKova({"menu", "dump", (dir / "top.kpm").string()});
  ASSERT_EQ(dump.code, 0) << dump.err;
  for (const char* part : {"\"version\": 101", "\"width\": 320", "\"height\": 240",
                           "\"normal_source\": \"menu\\\\start.vel\"", "\"capture_mask\": 1",
                           "\"disabled_source\": \"menu\\\\off.vel\"", "\"name\": \"続き\"",
                           "\"cursor\": \"hand.cur\"", "\"overlay_x\": 5"})
    EXPECT_NE(dump.out.find(part), std::string::npos) << part << "\n" << dump.out;
  // Version 101 stores neither the disabled hover and leave pictures nor their overlays.
  EXPECT_EQ(dump.out.find("disabled_hover_source"), std::string::npos);
  EXPECT_EQ(dump.out.find("disabled_hover_overlay"), std::string::npos);
  const auto text = RunKova({"menu", "decompile", (dir / "top.kpm").string()});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(text.out, kSource);
}

// Two damaged files: one with an unsupported version header, one that is no menu at all. Each
// exits 1 with its own message, prefixed "KovaPreviewMenu:".
TEST(MenuCli, ADamagedFileSaysThePlayersMessage) {
  const test::TempDir dir;
  const auto r = RunKova({"menu", "dump", dir.Write("bad.kpm", "KovaPrevMenu104").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("KovaPreviewMenu:このバージョンのファイル形式には対応していません"),
            std::string::npos)
      << r.err;
  const auto junk = RunKova({"menu", "dump", dir.Write("junk.kpm", "not a menu").string()});
  EXPECT_EQ(junk.code, 1);
  EXPECT_NE(junk.err.find("KovaPreviewMenu:このファイル形式には対応していません"),
            std::string::npos)
      << junk.err;
}

// The minimal project is a title file, a script and one menu source under src/menu. The archive
// must hold the compiled top.kpm and not the top.kms source.
TEST(MenuCli, BuildCompilesMenuSources) {
  const test::TempDir dir;
  dir.Write("src/kova.kps", "title = \"M\"\nstart = \"main.ksb\"\n");
  dir.Write("src/main.kss", "Terminate\n");
  dir.Write("src/menu/top.kms", kSource);
  const auto built = RunKova({"build", (dir / "src").string(), "-o", (dir / "out").string()});
  ASSERT_EQ(built.code, 0) << built.err;
  const auto list = RunKova({"archive", "list", (dir / "out" / "game.dat").string()});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_NE(list.out.find("top.kpm"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("top.kms"), std::string::npos) << list.out;
}

}  // namespace
}  // namespace kova
