#include "platform/stop_signals.h"

#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace kova {

namespace {

// A signal reaches the process, not one player, so its count is the process's.
std::atomic<int> received{0};
struct sigaction previousTerm, previousInt;

void OnSignal(int sig) {
  if (received.fetch_add(1) > 0) ::_exit(128 + sig);
}

}  // namespace

StopSignals::StopSignals() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTERM, &sa, &previousTerm);
  ::sigaction(SIGINT, &sa, &previousInt);
}

StopSignals::~StopSignals() {
  ::sigaction(SIGTERM, &previousTerm, nullptr);
  ::sigaction(SIGINT, &previousInt, nullptr);
  received = 0;
}

bool StopSignals::Requested() const {
  return received.load() > 0;
}

}  // namespace kova
