#include "app/title_paths.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/desktop_paths.h"

namespace kova {

namespace fs = std::filesystem;

namespace {

// $NAME when set and absolute (the XDG rule), else $HOME/FALLBACK; empty without a home.
fs::path UserFolder(const char* name, const char* fallback) {
  if (const char* v = std::getenv(name); v && v[0] == '/') return fs::path(v);
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return fs::path(home) / fallback;
  return {};
}

}  // namespace

std::string TitleFolderKey(const fs::path& folder) {
  std::error_code ec;
  fs::path full = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) full = folder;
  uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  for (const char c : full.string()) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 0x100000001b3ull;
  }
  std::string name = full.filename().string();
  if (name.empty()) name = "title";
  for (char& c : name)
    if (c == '/' || static_cast<uint8_t>(c) < 0x20) c = '_';
  char tail[20];
  std::snprintf(tail, sizeof tail, "-%016llx", static_cast<unsigned long long>(hash));
  return name + tail;
}

TitlePaths ResolveTitlePaths(const std::vector<fs::path>& folders, const fs::path& exePath,
                             const fs::path& saveDir) {
  TitlePaths paths;
  // Hardened: a title folder the player may not write into (an installed title under /usr, a
  // read-only copy) keeps its files in the user's folders, as a title beside the program does,
  // so saving works and removing the installed title leaves nothing behind.
  if (!folders.empty() && FolderKeepsFiles(folders.front())) {
    paths.saveFile = folders.front() / "save.dat";
    paths.settingsFile = folders.front() / "game.ini";
  } else {
    const fs::path home = folders.empty() ? exePath.parent_path() : folders.front();
    const std::string key = TitleFolderKey(home);
    const fs::path data = UserFolder("XDG_DATA_HOME", ".local/share");
    const fs::path config = UserFolder("XDG_CONFIG_HOME", ".config");
    // Without a home the files stay in the title's folder, as titles have always kept them.
    paths.saveFile = data.empty() ? home / "save.dat" : data / "kova" / key / "save.dat";
    paths.settingsFile = config.empty() ? home / "game.ini" : config / "kova" / key / "game.ini";
    paths.playerFolders = true;
  }
  if (!saveDir.empty()) {
    paths.saveFile = saveDir / "save.dat";
    paths.playerFolders = true;
  }
  return paths;
}

}  // namespace kova
