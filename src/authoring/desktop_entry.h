// The files that let a Linux desktop list a title built into a player: a desktop entry and the
// title's icon, written beside the player.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace kova::authoring {

// The icon a title provides: the file named so (any case) at the top of its source folder.
inline constexpr std::string_view kTitleIconName = "icon.png";

struct DesktopFiles {
  std::filesystem::path entry;  // NAME.desktop
  std::filesystem::path icon;   // NAME.png
};

// The text of a desktop entry that starts `program` (found on the PATH by its name) and shows
// the icon named `icon` (looked up in the icon theme). `title` is UTF-8.
std::string DesktopEntryText(std::string_view title, std::string_view program,
                             std::string_view icon);

// Writes PLAYER.desktop and PLAYER.png beside `player`. Neither replaces a file: when either
// name is taken, both get the first free counter (PLAYER-2.desktop and PLAYER-2.png, ...), so
// the entry and its icon keep one name. `icon` must be a PNG picture; `iconShown` names it in
// errors.
DesktopFiles WriteDesktopFiles(const std::filesystem::path& player, std::string_view title,
                               std::span<const uint8_t> icon, const std::string& iconShown);

}  // namespace kova::authoring
