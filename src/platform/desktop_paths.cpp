/*
 * Finds the user's pictures folder and judges whether a folder may hold a title's files.
 * PicturesFolder tries $XDG_PICTURES_DIR first, then parses the desktop's user-dirs.dirs through
 * PicturesFolderIn, and falls back to ~/Pictures. FolderKeepsFiles resolves the path, rejects
 * folders under /usr, and accepts any other folder unless writing to it is refused.
 */
#include "platform/desktop_paths.h"

#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace kova {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> AbsoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  // Relative or empty values count as unset, so any path built from them is absolute.
  if (v && v[0] == '/') return fs::path(v);
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> PicturesFolderIn(std::string_view userDirs, const fs::path& home) {
  constexpr std::string_view kKey = "XDG_PICTURES_DIR=";
  std::optional<fs::path> found;
  size_t at = 0;
  while (at < userDirs.size()) {
    size_t end = userDirs.find('\n', at);
    if (end == std::string_view::npos) end = userDirs.size();
    std::string_view line = userDirs.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.substr(0, kKey.size()) != kKey) continue;
    line.remove_prefix(kKey.size());
    // The value is quoted and starts with $HOME/ or is absolute; the last line wins.
    if (line.size() < 2 || line.front() != '"') continue;
    const size_t close = line.find('"', 1);
    if (close == std::string_view::npos) continue;
    const std::string_view value = line.substr(1, close - 1);
    if (value.substr(0, 5) == "$HOME") {
      const std::string_view rest = value.substr(5);
      if (!rest.empty() && rest.front() != '/') continue;
      // Example: "$HOME/Bilder" gives home/Bilder, "$HOME" or "$HOME/" gives home itself, and
      // "$HOMEX" is skipped by the check above.
      found = rest.size() <= 1 ? home : home / fs::path(std::string(rest.substr(1)));
    } else if (!value.empty() && value.front() == '/') {
      found = fs::path(std::string(value));
    }
  }
  // A pictures folder that is the home folder itself means "none set", as the desktop says.
  if (found && *found == home) return std::nullopt;
  return found;
}

bool FolderKeepsFiles(const fs::path& folder) {
  std::error_code ec;
  fs::path full = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) full = folder;
  // For /usr/share the components are "/", "usr" and "share", so the one after the root is the one
  // compared.
  const auto first = full.begin() == full.end() ? full.end() : std::next(full.begin());
  if (full.is_absolute() && first != full.end() && *first == "usr") return false;
  // Only a refusal counts: a folder that is not there yet is still the title's place.
  if (::access(full.c_str(), W_OK) == 0) return true;
  // A folder that does not exist yet fails with ENOENT and still counts as usable.
  return errno != EACCES && errno != EROFS && errno != EPERM;
}

std::optional<fs::path> PicturesFolder() {
  if (auto env = AbsoluteEnv("XDG_PICTURES_DIR")) return env;
  const auto home = AbsoluteEnv("HOME");
  if (!home) return std::nullopt;
  const fs::path config = AbsoluteEnv("XDG_CONFIG_HOME").value_or(*home / ".config");
  std::ifstream in(config / "user-dirs.dirs", std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    // When the file names no folder, or names home itself, the search falls through to ~/Pictures.
    if (auto named = PicturesFolderIn(text.str(), *home)) return named;
  }
  return *home / "Pictures";
}

}  // namespace kova
