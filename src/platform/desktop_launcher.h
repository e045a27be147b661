// Opens links in the desktop's own handler (the user's browser, mail or FTP program) without
// ever blocking the frame: `xdg-open` is started with an argument vector (no shell sees the
// link) and reaped later without waiting.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace kova {

class DesktopLauncher {
 public:
  DesktopLauncher() = default;
  // Children still running are reaped once more without waiting; those that outlive the player
  // go to the system.
  ~DesktopLauncher();
  DesktopLauncher(const DesktopLauncher&) = delete;
  DesktopLauncher& operator=(const DesktopLauncher&) = delete;

  // Starts the handler for a link (UTF-8); false when it could not be started.
  bool Open(const std::string& utf8Url);
  // Collects the handlers that have ended, so none is left as a zombie; never waits.
  void Reap();
  size_t Running() const { return children_.size(); }

 private:
  std::vector<pid_t> children_;
};

}  // namespace kova
