// The pictures folder as the desktop's user-dirs.dirs names it.
#include "platform/desktop_paths.h"

#include <gtest/gtest.h>

namespace kova {
namespace {

TEST(DesktopPaths, PicturesFolderFromUserDirs) {
  const std::filesystem::path home = "/home/u";
  struct Case {
    const char* text;
    const char* folder;  // null: none named
  };
  const Case cases[] = {
      {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/u/Bilder"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/D\"\n  XDG_PICTURES_DIR=\"/srv/pics\"\n", "/srv/pics"},
      {"XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"", "/home/u/b"},
      {"XDG_PICTURES_DIR=\"$HOME/\"\n", nullptr},       // the home folder itself: none set
      {"XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", nullptr},  // not $HOME
      {"XDG_PICTURES_DIR=relative\n", nullptr},
      {"XDG_PICTURES_DIR=\"unclosed\n", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const auto got = PicturesFolderIn(c.text, home);
    if (c.folder) {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(*got, std::filesystem::path(c.folder)) << c.text;
    } else {
      EXPECT_FALSE(got) << c.text;
    }
  }
}

}  // namespace
}  // namespace kova
