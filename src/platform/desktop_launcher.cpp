/*
 * Starts xdg-open for each link with posix_spawnp and keeps each child's pid until Reap finds that
 * it has ended.
 */
#include "platform/desktop_launcher.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>

extern char** environ;

namespace kova {

DesktopLauncher::~DesktopLauncher() {
  Reap();
}

bool DesktopLauncher::Open(const std::string& utf8Url) {
  Reap();
  std::string program = "xdg-open", link = utf8Url;
  char* const argv[] = {program.data(), link.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  children_.push_back(pid);
  return true;
}

void DesktopLauncher::Reap() {
  std::erase_if(children_, [](pid_t pid) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    // A pid that has ended leaves the list, and so does one that waitpid reports an error for; a
    // zero result means it is still running.
    return done == pid || done < 0;
  });
}

}  // namespace kova
