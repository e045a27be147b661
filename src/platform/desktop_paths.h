// Folders of the user's desktop that the player writes into.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kova {

// The user's pictures folder: $XDG_PICTURES_DIR, else the one named in the desktop's
// user-dirs.dirs, else ~/Pictures. None without a home folder.
std::optional<std::filesystem::path> PicturesFolder();

// Whether the player may keep a title's files in that folder: the user can write into it, and
// it is no system folder (under /usr, which is the system's and read-only by rule, even for
// root).
bool FolderKeepsFiles(const std::filesystem::path& folder);

// The pictures folder named by the text of a user-dirs.dirs file ("$HOME/..." or an absolute
// path); none when the file names none.
std::optional<std::filesystem::path> PicturesFolderIn(std::string_view userDirs,
                                                      const std::filesystem::path& home);

}  // namespace kova
