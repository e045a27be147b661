// Where a title's save file and settings file live on this machine.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kova {

struct TitlePaths {
  std::filesystem::path saveFile;      // save.dat
  std::filesystem::path settingsFile;  // game.ini
  // The files live in the user's folders (or the save folder given), which the player makes
  // when it first writes them; a title's own folder is never made.
  bool playerFolders = false;
};

// A title played from a folder keeps both files in that folder when the player may write there.
// A title played from beside the program or from inside it (the embedded demo), or from a
// folder it may not write into (an installed title under /usr, a read-only copy), keeps them
// under $XDG_DATA_HOME/kova/KEY/ and $XDG_CONFIG_HOME/kova/KEY/, so the player never writes
// beside its executable or into the system. A save folder given overrides where save.dat goes.
TitlePaths ResolveTitlePaths(const std::vector<std::filesystem::path>& folders,
                             const std::filesystem::path& exePath,
                             const std::filesystem::path& saveDir = {});

// The name of a title folder under the per-user folders: its last component and a hash of its
// full path, so that two titles of the same folder name keep apart.
std::string TitleFolderKey(const std::filesystem::path& folder);

}  // namespace kova
