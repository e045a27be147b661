// Titles played headless from the command line, as a user runs them.
#include <gtest/gtest.h>

#include <filesystem>

#include "script/page_builder.h"
#include "testutil/run_kova.h"
#include "testutil/temp_dir.h"
#include "vfs/archive.h"
#include "vfs/file_stream.h"
#include "vfs/install_set.h"

namespace kova {
namespace {

using test::B;
using test::E;
using test::I;
using test::PageBuilder;
using test::RunKova;
using test::S;

// Returns the file's bytes as a std::string, so a dump or trace can be compared whole or searched
// with find.
std::string Read(const std::filesystem::path& p) {
  const Bytes b = test::ReadFileBytes(p);
  return std::string(AsText(b));
}

// main.ksb: counts frames until n reaches 3, then terminates; exit.ksb marks the exit.
void WriteTitle(const test::TempDir& dir, const std::string& sub = "title") {
  // Jump goes back while n < 3, so the Calc runs three times and n is 3 when Terminate runs. The
  // CP932 text in s comes out of the dumps as UTF-8.
  PageBuilder main("main.ksb");
  main.Add("VarNew", {S("n"), B(1), E("0"), B(0)})
      .Add("VarNew", {S("s"), B(4), E("\"\x95\x5C\""), B(0)})  // "表" in CP932
      .Add("Label", {S("top")})
      .Add("Calc", {E("n = n + 1")})
      .Add("Wait", {E(""), E("16"), E("")})
      .Add("Jump", {S("main.ksb"), I(2), E("n < 3")})
      .Add("Terminate", {});
  // The exit page only declares bye, so finding bye in the final dump shows that the exit page ran
  // after Terminate.
  PageBuilder exitPage("exit.ksb");
  exitPage.Add("VarNew", {S("bye"), B(3), E("TRUE"), B(0)});
  // This is a project-level float variable, and the dumps list it ahead of the variables the pages
  // create.
  ProjectVar v;
  v.type = 2;
  v.name = "ratio";
  v.floatValue = 0.5L;
  dir.Write(sub + "/main.ksb", main.Build());
  dir.Write(sub + "/exit.ksb", exitPage.Build());
  dir.Write(sub + "/kova.kpb", test::Project("main.ksb", {v}, "exit.ksb"));
}

TEST(PlayCli, RunsATitleFolderAndDumpsVariables) {
  test::TempDir dir;
  WriteTitle(dir);
  const auto out = dir / "vars.json", early = dir / "early.json", trace = dir / "trace.txt";
  // A plain --dump-vars path is written when play ends, and a path prefixed with "1:" is written
  // after frame 1. Both can be given in one run, alongside --trace.
  auto r = RunKova({"play", (dir / "title").string(), "--headless", "--dump-vars", out.string(),
                    "--dump-vars", "1:" + early.string(), "--trace", trace.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Read(out), "{\n  \"ratio\": 0.5,\n  \"n\": 3,\n  \"s\": \"表\",\n  \"bye\": true\n}\n");
  // After frame 1, n has been increased once and the exit page has not yet declared bye.
  EXPECT_EQ(Read(early), "{\n  \"ratio\": 0.5,\n  \"n\": 1,\n  \"s\": \"表\"\n}\n");
  const std::string t = Read(trace);
  // The media start-up comes first, then the first command of the first frame.
  EXPECT_EQ(t.rfind("00000000 : MediaInit.kovaInit\n", 0), 0u) << t;
  EXPECT_NE(t.find("MediaInit.end\n00000010 : main.ksb(1)\n"), std::string::npos) << t;
  EXPECT_NE(t.find(" : exit.ksb(1)\n"), std::string::npos) << t;
}

TEST(PlayCli, AFolderWithoutTheWordPlayPlaysToo) {
  test::TempDir dir;
  WriteTitle(dir);
  const auto out = dir / "vars.json";
  // With no verb, a folder path given as the first argument plays the same way.
  auto r = RunKova({(dir / "title").string(), "--headless", "--dump-vars", out.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Read(out), "{\n  \"ratio\": 0.5,\n  \"n\": 3,\n  \"s\": \"表\",\n  \"bye\": true\n}\n");
}

TEST(PlayCli, FrameLimitStopsARunningTitle) {
  test::TempDir dir;
  PageBuilder main("main.ksb");
  main.Add("VarNew", {S("f"), B(1), E("0"), B(0)})
      .Add("Label", {S("top")})
      .Add("Calc", {E("f = @TickCount")})
      .Add("DoEvent", {})
      .Add("Jump", {S("main.ksb"), I(1), E("TRUE")});
  dir.Write("t/main.ksb", main.Build());
  dir.Write("t/kova.kpb", test::Project("main.ksb"));
  // The page loops forever, so only --frames 10 stops it. With --step 20 the tick count advances
  // 20 per frame, so f ends at 10 × 20 = 200. A run stopped by the frame limit still exits with 0.
  auto r = RunKova({"play", (dir / "t").string(), "--headless", "--frames", "10", "--step", "20",
                    "--dump-vars", (dir / "v.json").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Read(dir / "v.json"), "{\n  \"f\": 200\n}\n");
}

TEST(PlayCli, TitlesThatCannotStart) {
  struct Case {
    const char* what;
    Bytes project;
    const char* message;
  };
  // Only the version is set, and 111 is above the 110 named in the expected message.
  ProjectFile tooNew;
  tooNew.version = 111;
  ProjectFile badSize;
  badSize.screenWidth = 0;
  badSize.screenHeight = 480;
  badSize.startPage = "main.ksb";
  std::vector<Case> cases = {
      {"no start page", test::Project("absent.ksb"), "スタートページがありません"},
      {"too new", tooNew.Write(), "newer than 110"},
      {"bad screen", badSize.Write(), "outside 1..16384"},
      {"empty", {}, "プロジェクトがありません"},
      {"damaged", Bytes{110, 0, 0, 0, 9}, "damaged"},
  };
  // Each case gets its own folder holding only kova.kpb, and each must exit with 1 and name the
  // reason on stderr.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    dir.Write("t/kova.kpb", c.project);
    auto r = RunKova({"play", (dir / "t").string(), "--headless", "--frames", "5"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  test::TempDir none;
  auto r = RunKova({"play", none.Path().string(), "--headless"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("kova.kpb:ファイルがありません"), std::string::npos) << r.err;
  // A non-numeric --frames is a usage error with exit code 2, kept apart from the 1 of a title
  // that cannot start.
  EXPECT_EQ(RunKova({"play", "--frames", "x"}).code, 2);
}

TEST(PlayCli, APlayerWithItsTitleAppendedPlaysWithoutArguments) {
  test::TempDir dir;
  WriteTitle(dir);
  TVrFileCollection c;
  c.SetBaseFolder(dir / "title");
  for (const char* n : {"exit.ksb", "kova.kpb", "main.ksb"})
    c.AddFileEntry(n);
  TKovaInstallSet install;
  install.title = "Test";
  install.complete = 1;
  const Bytes installBytes = install.Write();
  c.AddMemoryEntry("install.dat").data->Write(installBytes.data(), installBytes.size());
  {
    TNxBigFileStream s(dir / "game.dat", TNxBigFileStream::Mode::kCreate);
    c.SaveArchive(s);
  }
  std::filesystem::create_directory(dir / "bin");
  // archive append writes a copy of the kova binary, with game.dat attached, as bin/mytitle.
  auto r = RunKova({"archive", "append", KOVA_BINARY_PATH, (dir / "game.dat").string(),
                    (dir / "bin/mytitle").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  // Run the new program itself, from another folder, with options only.
  const std::string cmd = "cd / && " + (dir / "bin/mytitle").string() + " --headless --dump-vars " +
                          (dir / "v.json").string() + " 2>&1";
  // Running from / with no folder argument leaves the program only the title attached to itself to
  // play.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_NE(Read(dir / "v.json").find("\"n\": 3"), std::string::npos);
}

}  // namespace
}  // namespace kova

#include "platform/instance_lock.h"

namespace kova {
namespace {

TEST(PlayCli, OnePlayerPerTitleFolder) {
  test::TempDir dir;
  WriteTitle(dir);
  const auto folder = std::filesystem::weakly_canonical(dir / "title");
  InstanceLock running;  // stands for a player already running this folder
  ASSERT_TRUE(running.Acquire(InstanceLock::KeyOf(folder.string())));
  auto r = RunKova({"play", folder.string(), "--headless"});
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("another player is already running"), std::string::npos) << r.err;
  // Another folder is not affected.
  test::TempDir other;
  WriteTitle(other);
  // A second folder has a different key, so it plays normally while the first one stays locked.
  EXPECT_EQ(RunKova({"play", (other / "title").string(), "--headless"}).code, 0);
}

TEST(InstanceLockKey, FoldsCaseAndSeparators) {
  EXPECT_EQ(InstanceLock::KeyOf("/home/me/Title"), "-HOME-ME-TITLE-");
  EXPECT_EQ(InstanceLock::KeyOf("c:\\games\\t\\"), "C:-GAMES-T-");
}

}  // namespace
}  // namespace kova
