// The system functions that reach beyond the title: the display modes (GetDisplayMode), the
// screen saved as a picture (SaveScreen), links opened in the desktop's handler (OpenUrl) and
// the wallpaper (SetWallPaper). Requests to the desktop go to the platform log as well.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/display_modes.h"

namespace kova {

class DesktopLauncher;
class TCustomDIBX;
class TSysFuncMan;
class TVellCollection;
class TVrFileManager;

struct DesktopContext {
  TVrFileManager* files = nullptr;
  TVellCollection* pictures = nullptr;
  // The picture of the current screen layer, or with `back` of the other one.
  std::function<const TCustomDIBX&(bool back)> screenPicture;
  std::function<int32_t()> identCode;
  std::function<const std::vector<DisplayMode>&()> displayModes;
  // Headless runs have none: nothing is started.
  DesktopLauncher* launcher = nullptr;
  // One line of the platform log, without its frame number (UTF-8).
  std::function<void(const std::string& line)> log;
};

void RegisterDesktopFunctions(TSysFuncMan& funcs, DesktopContext context);

// Whether a link may be handed to the desktop: http://, https:// or ftp:// (any case), no
// control characters, at most 2 KiB.
bool IsOpenableUrl(const std::string& url);

// Whether a SaveScreen name is a relative ".vel" name inside the base folder: no absolute path,
// drive letter or ".." part.
bool IsSaveScreenName(const std::string& name);

}  // namespace kova
