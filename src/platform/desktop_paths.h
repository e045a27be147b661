// Folders of the user's desktop that the player writes into.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kova {

// The user's pictures folder: $XDG_PICTURES_DIR, else the one named in the desktop's
// user-dirs.dirs, else ~/Pictures. None without a home folder.
std::optional<std::filesystem::path> PicturesFolder();

// The pictures folder named by the text of a user-dirs.dirs file ("$HOME/..." or an absolute
// path); none when the file names none.
std::optional<std::filesystem::path> PicturesFolderIn(std::string_view userDirs,
                                                      const std::filesystem::path& home);

}  // namespace kova
