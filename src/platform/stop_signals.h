// SIGTERM and SIGINT (a logout, Ctrl+C in a terminal) ask the player to end as the title's own
// exit does; a second one ends the process at once, for a player stuck in a dialog or a slow
// exit page.
#pragma once

namespace kova {

class StopSignals {
 public:
  // Takes over both signals (and keeps SDL from turning them into a close request that would ask
  // the player first); the destructor gives them back.
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // A signal arrived since the start.
  bool Requested() const;
};

}  // namespace kova
