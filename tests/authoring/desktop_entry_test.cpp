// The desktop entry and icon `kova build --embed` writes beside a player that carries its title.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "authoring/desktop_entry.h"
#include "authoring/title_build.h"
#include "gfx/codecs.h"
#include "testutil/run_kova.h"
#include "testutil/temp_dir.h"
#include "vfs/file_stream.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes and returns them unchanged as a string.
std::string Text(const fs::path& file) {
  const Bytes b = ReadWholeFile(file);
  return std::string(b.begin(), b.end());
}

Bytes Png(int32_t side) {
  return WritePng(TDIBSurface(side, side, 24));
}

// desktop-file-validate's complaints about a file; nothing when it is valid.
std::string Validate(const fs::path& entry) {
  // The validator's output goes to a file beside the entry, which Text then reads; a nonzero exit
  // appends " (failed)", so even a silent failure makes the result non-empty.
  const fs::path log = entry.string() + ".log";
  const std::string cmd =
      "desktop-file-validate '" + entry.string() + "' > '" + log.string() + "' 2>&1";
  const int status = std::system(cmd.c_str());
  return Text(log) + (status == 0 ? "" : " (failed)");
}

bool HaveValidator() {
  // command -v exits with 0 only when the program is found on PATH.
  return std::system("command -v desktop-file-validate > /dev/null") == 0;
}

TEST(DesktopEntry, NamesAndProgramsAreEscapedForTheFormat) {
  if (!HaveValidator()) GTEST_SKIP() << "desktop-file-validate is not installed";
  // Name escapes newline and backslash. Exec quotes a program that contains a space or a reserved
  // character and doubles %, and inside the quotes a backslash before $ or a quote is itself
  // escaped, so two backslashes reach the file.
  struct Case {
    std::string title, program, name, exec;
  } cases[] = {
      {"夏の庭", "natsu", "Name=夏の庭", "Exec=natsu"},
      {"Two\nlines\\", "two", "Name=Two\\nlines\\\\", "Exec=two"},
      {"Spaces", "my title", "Name=Spaces", "Exec=\"my title\""},
      {"Money", "cost$5%", "Name=Money", "Exec=\"cost\\\\$5%%\""},
      {"Quote", "say\"hi\"", "Name=Quote", "Exec=\"say\\\\\"hi\\\\\"\""},
  };
  TempDir d;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string text = authoring::DesktopEntryText(c.title, c.program, "icon");
    EXPECT_NE(text.find("\n" + c.name + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n" + c.exec + "\n"), std::string::npos) << text;
    // Every case overwrites the same t.desktop before validating it.
    const fs::path entry = d.Write("t.desktop", text);
    EXPECT_EQ(Validate(entry), "");
  }
}

void WriteSource(const TempDir& d) {
  d.Write("src/kova.kps", "title = \"Garden 庭\"\nscreen = 320 240\nstart = \"main.ksb\"\nvar int n = 3\n");
  d.Write("src/main.kss", "Calc\n");
}

TEST(TitleBuild, EmbedWritesADesktopEntryAndIconBesideThePlayer) {
  TempDir d;
  WriteSource(d);
  const fs::path player = d.Write("bin/garden", "#!/bin/sh\n");
  // The third argument is the player; its file name, garden, names the desktop entry, the icon and
  // the Exec line.
  authoring::BuildOptions o(d / "src", d / "out", player);
  // Used as the icon when the source has no icon.png.
  o.defaultIcon = Png(48);

  // Without icon.png: the default icon.
  auto r = authoring::BuildTitle(o);
  ASSERT_TRUE(r.desktop);
  EXPECT_EQ(r.desktop->entry, d / "out/garden.desktop");
  EXPECT_EQ(r.desktop->icon, d / "out/garden.png");
  EXPECT_EQ(ReadWholeFile(d / "out/garden.png"), o.defaultIcon);
  // The whole entry, in a fixed order; Icon names the icon file without its extension.
  EXPECT_EQ(Text(d / "out/garden.desktop"),
            "[Desktop Entry]\nType=Application\nName=Garden 庭\nIcon=garden\nExec=garden\n"
            "Terminal=false\nCategories=Game;AdventureGame;\n");
  if (HaveValidator()) {
    EXPECT_EQ(Validate(d / "out/garden.desktop"), "");
  }

  // Built again with the title's own icon (any case of the name): nothing is replaced, the new
  // pair takes the next counter and names its own icon.
  const Bytes own = Png(64);
  // ICON.png is still found as the title's icon, because the name is matched without regard to
  // case.
  d.Write("src/ICON.png", own);
  r = authoring::BuildTitle(o);
  // garden.desktop already exists, so the next counter, 2, is used, and the first pair is left
  // untouched.
  EXPECT_EQ(r.desktop->entry, d / "out/garden-2.desktop");
  EXPECT_EQ(ReadWholeFile(d / "out/garden-2.png"), own);
  EXPECT_EQ(ReadWholeFile(d / "out/garden.png"), o.defaultIcon);
  EXPECT_NE(Text(d / "out/garden-2.desktop").find("\nIcon=garden-2\nExec=garden\n"),
            std::string::npos);

  // A name taken by either file skips the counter for both.
  d.Write("out/garden-3.png", "someone else's");
  r = authoring::BuildTitle(o);
  EXPECT_EQ(r.desktop->entry, d / "out/garden-4.desktop");
  EXPECT_EQ(r.desktop->icon, d / "out/garden-4.png");
  EXPECT_EQ(Text(d / "out/garden-3.png"), "someone else's");
  EXPECT_FALSE(fs::exists(d / "out/garden-3.desktop"));
}

TEST(TitleBuild, ADamagedIconStopsTheBuildWithItsName) {
  TempDir d;
  WriteSource(d);
  d.Write("src/icon.png", "not a picture");
  authoring::BuildOptions o(d / "src", d / "out", d.Write("bin/garden", "#!/bin/sh\n"));
  o.defaultIcon = Png(48);
  try {
    authoring::BuildTitle(o);
    FAIL() << "built with a damaged icon";
  } catch (const Error& e) {
    // The error message must name the damaged file.
    EXPECT_NE(std::string(e.what()).find("icon.png"), std::string::npos) << e.what();
  }
  // A failed icon leaves no desktop entry behind.
  EXPECT_FALSE(fs::exists(d / "out/garden.desktop"));
  // Without --embed no desktop files are made, and the icon is just another picture.
  const auto r = authoring::BuildTitle({d / "src", d / "plain", std::nullopt});
  EXPECT_FALSE(r.desktop);
  for (const auto& f : fs::directory_iterator(d / "plain"))
    EXPECT_NE(f.path().extension(), ".desktop") << f.path();
}

TEST(BuildCli, EmbedGivesATitleWithoutIconKovasOwn) {
  TempDir d;
  WriteSource(d);
  d.Write("bin/garden", "#!/bin/sh\n");
  // No defaultIcon is set on this path; the command line supplies kova's own icon.
  auto r = RunKova({"build", (d / "src").string(), "-o", (d / "out").string(), "--embed",
                    (d / "bin/garden").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("desktop entry " + (d / "out/garden.desktop").string() + ", icon " +
                       (d / "out/garden.png").string()),
            std::string::npos)
      << r.out;
  const TDIBSurface icon = ReadPng(ReadWholeFile(d / "out/garden.png"), "garden.png");
  // kova's own icon is 256 pixels square.
  EXPECT_EQ(icon.Width(), 256);
  EXPECT_EQ(icon.Height(), 256);
}

TEST(PlayCli, APathToAGameDatPlaysItsFolder) {
  TempDir d;
  WriteSource(d);
  authoring::BuildTitle({d / "src", d / "out", std::nullopt});
  // A copy under another name must not be accepted as the title's data file.
  fs::copy_file(d / "out/game.dat", d / "out/other.dat");
  struct Case {
    fs::path given;
    int code;
  } cases[] = {
      {d / "out/game.dat", 0},
      {d / "out", 0},
      // Only a title's data file stands for its folder.
      {d / "out/other.dat", 1},
      {d / "out/install.dat", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const fs::path vars = d / "vars.json";
    // A dump left by the previous case is removed, so a run that writes nothing cannot pass on old
    // output.
    fs::remove(vars);
    // --save-dir keeps the run out of the user's folders, and --dump-vars writes the variables as
    // JSON, where n must hold the 3 set in the project file.
    const auto r = RunKova({"play", c.given.string(), "--headless", "--frames", "3",
                            "--save-dir", (d / "saves").string(), "--dump-vars",
                            vars.string()});
    EXPECT_EQ(r.code, c.code) << r.err;
    if (c.code == 0) {
      EXPECT_NE(Text(vars).find("\"n\": 3"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kova::test
