// The player's reach beyond the title: display modes, saved screens, links, the pointer and the
// installed faces, with the platform log that records every request to the desktop.
#include "app/desktop_functions.h"
#include "app/player.h"
#include "common/cp932.h"
#include "platform/sdl_window.h"
#include "text/font_faces.h"

namespace kova {

void Player::PlatformLog(const std::string& line) {
  if (!platformOut_) return;
  std::fprintf(platformOut_.get(), "%lld %s\n", static_cast<long long>(frame_), line.c_str());
  std::fflush(platformOut_.get());
}

void Player::RegisterDesktop() {
  if (options_.headless) displayModes_ = options_.displayModes;
  DesktopContext cx;
  cx.files = &files_;
  cx.pictures = &pictures_;
  cx.screenPicture = [this](bool back) -> const TCustomDIBX& {
    return back ? scene_.GetScreen(1 - scene_.ActiveIndex()).Surface() : scene_.ActivePicture();
  };
  cx.identCode = [this] { return project_ ? project_->File().identCode : 0; };
  cx.displayModes = [this]() -> const std::vector<DisplayMode>& { return displayModes_; };
  // Headless runs start nothing on the desktop; the log says what would have been asked.
  cx.launcher = options_.headless ? nullptr : &launcher_;
  cx.log = [this](const std::string& line) { PlatformLog(line); };
  RegisterDesktopFunctions(funcs_, std::move(cx));

  sysVars_.Register(kSysDisplayModeCount, SysVarSource::Int([this] {
                      return static_cast<int32_t>(displayModes_.size());
                    }));
  sysVars_.Register(kSysDisplayModeIndex,
                    SysVarSource::Int([this] { return displayModeIndex_; },
                                      [this](int32_t v) {
                                        // An index outside the list is ignored.
                                        if (v < 0 || static_cast<size_t>(v) >= displayModes_.size())
                                          return;
                                        displayModeIndex_ = v;
                                        if (window_)
                                          window_->UseDisplayMode(displayModes_[static_cast<size_t>(v)]);
                                      }));
  // Writing the pointer's position moves it (a window warps the real pointer).
  for (const bool vertical : {false, true})
    sysVars_.Register(vertical ? kSysMouseY : kSysMouseX,
                      SysVarSource::Int(
                          [this, vertical] {
                            const TKovaBase& s = scene_.ActiveScreen();
                            return vertical ? s.mouseY : s.mouseX;
                          },
                          [this, vertical](int32_t v) {
                            TKovaBase& s = scene_.ActiveScreen();
                            (vertical ? s.mouseY : s.mouseX) = v;
                            PlatformLog("warp " + std::to_string(s.mouseX) + " " +
                                        std::to_string(s.mouseY));
                            if (window_) window_->WarpPointer(s.mouseX, s.mouseY);
                          }));
  sysVars_.Register(kSysCGDither, SysVarSource::Int(
                                      [this] { return static_cast<int32_t>(pictures_.ConvertFlag()); },
                                      [this](int32_t v) { pictures_.SetConvertFlag(v != 0); }));
  // Headless runs list only the names titles ask for, so their results do not depend on the
  // machine's fonts.
  for (const bool fixed : {false, true})
    sysVars_.Register(fixed ? kSysFixedFonts : kSysFonts, SysVarSource::Str([this, fixed] {
                        std::string joined;
                        for (const std::string& name : FaceNames(fixed, !options_.headless)) {
                          if (!joined.empty()) joined += "\r\n";
                          joined += name;
                        }
                        return joined;
                      }));
}

}  // namespace kova
