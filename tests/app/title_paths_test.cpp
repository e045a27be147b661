/*
 * Tests how ResolveTitlePaths chooses where a title keeps its save file and settings file. The
 * title's own folder is used when the player may write it and it does not start with /usr.
 * Otherwise the files go under the XDG data and config homes, in a per-title folder named by
 * TitleFolderKey. A save folder given explicitly overrides both, and with no home at all the files
 * sit beside the program. EnvVar sets HOME and the XDG variables for one scope and restores them
 * afterwards, so no test leaks its environment into the next.
 */
#include "app/title_paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kova {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one scope.
class EnvVar {
 public:
  // The previous value is read before anything changes, so the destructor can restore it; a null
  // value unsets the variable rather than setting it to an empty string.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // Restores the remembered value, or unsets the variable if it had none when the guard was made;
  // nested guards on the same variable therefore unwind correctly in reverse order.
  ~EnvVar() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Holds the caller's pointer, not a copy, so the name must outlive the guard; the string
  // literals used here do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(TitlePaths, AFolderKeepsBothFilesAndTheUserFoldersServeTheRest) {
  EnvVar data("XDG_DATA_HOME", "/data");
  EnvVar config("XDG_CONFIG_HOME", "/config");
  // Only the first folder of the list decides the result: both files land in /titles/a, and
  // /titles/b has no effect.
  const TitlePaths inFolder = ResolveTitlePaths({"/titles/a", "/titles/b"}, "/opt/kova/kova");
  EXPECT_EQ(inFolder.saveFile, fs::path("/titles/a/save.dat"));
  EXPECT_EQ(inFolder.settingsFile, fs::path("/titles/a/game.ini"));

  const std::string key = TitleFolderKey("/opt/kova");
  EXPECT_EQ(key.rfind("kova-", 0), 0u) << key;
  // With no title folder, the program's folder /opt/kova (the parent of the executable path) is
  // the one keyed, and the two files split between the data home and the config home.
  const TitlePaths own = ResolveTitlePaths({}, "/opt/kova/kova");
  EXPECT_EQ(own.saveFile, fs::path("/data/kova") / key / "save.dat");
  EXPECT_EQ(own.settingsFile, fs::path("/config/kova") / key / "game.ini");

  // A save folder passed as the third argument replaces the title folder for the save file.
  EXPECT_EQ(ResolveTitlePaths({"/titles/a"}, "/opt/kova/kova", "/tmp/s").saveFile,
            fs::path("/tmp/s/save.dat"));
  // Two titles of one folder name keep apart.
  EXPECT_NE(TitleFolderKey("/x/game"), TitleFolderKey("/y/game"));
}

TEST(TitlePaths, AFolderThePlayerMayNotWriteKeepsNothing) {
  EnvVar data("XDG_DATA_HOME", "/data");
  EnvVar config("XDG_CONFIG_HOME", "/config");
  // An installed title: the system's, even for root, who could write there.
  const TitlePaths installed = ResolveTitlePaths({"/usr/share/kova/demo"}, "/usr/bin/kova");
  const std::string key = TitleFolderKey("/usr/share/kova/demo");
  EXPECT_EQ(installed.saveFile, fs::path("/data/kova") / key / "save.dat");
  EXPECT_EQ(installed.settingsFile, fs::path("/config/kova") / key / "game.ini");
  // playerFolders is set when the files go to user folders the player has to create, and cleared
  // when the title's own folder holds them.
  EXPECT_TRUE(installed.playerFolders) << "the player makes the user's folders when it saves";
  EXPECT_FALSE(ResolveTitlePaths({"/titles/a"}, "/x").playerFolders) << "a title's own folder";
  EXPECT_EQ(ResolveTitlePaths({"/usr/share/kova/demo"}, "/usr/bin/kova", "/s").saveFile,
            fs::path("/s/save.dat"));
  // /usr only as the first component.
  EXPECT_EQ(ResolveTitlePaths({"/home/usr/t"}, "/x").saveFile, fs::path("/home/usr/t/save.dat"));
  // Root can write into the locked folder below, so the title folder would be used and the check
  // could not pass.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any other folder";
  const fs::path locked = fs::temp_directory_path() / ("kova-locked-" + std::to_string(::getpid()));
  fs::create_directories(locked);
  // Owner read and execute only: the folder exists and can be listed, but no file can be created
  // in it.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  const TitlePaths readOnly = ResolveTitlePaths({locked}, "/x");
  // The folder is unlocked and removed before the expectation, so it is gone whether or not the
  // check passes.
  fs::permissions(locked, fs::perms::owner_all);
  fs::remove_all(locked);
  // An unwritable folder falls back to the data home, keyed by that folder's own path.
  EXPECT_EQ(readOnly.saveFile, fs::path("/data/kova") / TitleFolderKey(locked) / "save.dat");
}

TEST(TitlePaths, UserFoldersFollowTheXdgRules) {
  EnvVar home("HOME", "/home/u");
  {
    // Unset or relative XDG folders fall back to the home's defaults.
    EnvVar data("XDG_DATA_HOME", nullptr);
    // A relative XDG_CONFIG_HOME is treated like an unset one; both fall back to folders under
    // HOME.
    EnvVar config("XDG_CONFIG_HOME", "relative");
    const TitlePaths p = ResolveTitlePaths({}, "/opt/kova/kova");
    // Two parent_path calls strip the file name and the title key, leaving the base folder to
    // compare.
    EXPECT_EQ(p.saveFile.parent_path().parent_path(), fs::path("/home/u/.local/share/kova"));
    EXPECT_EQ(p.settingsFile.parent_path().parent_path(), fs::path("/home/u/.config/kova"));
  }
  {
    // Without any home the files stay beside the program.
    EnvVar noHome("HOME", nullptr);
    EnvVar data("XDG_DATA_HOME", nullptr);
    EnvVar config("XDG_CONFIG_HOME", nullptr);
    const TitlePaths p = ResolveTitlePaths({}, "/opt/kova/kova");
    EXPECT_EQ(p.saveFile, fs::path("/opt/kova/save.dat"));
    EXPECT_EQ(p.settingsFile, fs::path("/opt/kova/game.ini"));
  }
}

}  // namespace
}  // namespace kova
