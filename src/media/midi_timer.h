// The beat of the MIDI sequencer: a step every Interval ms. In a window it is a thread of its own
// that sleeps on a condition variable (never spinning, asleep while disabled); headless there is
// no thread and the owner of the game clock pulses it, so runs are exact and repeatable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace kova {

class TMMTimer {
 public:
  // `threaded`: a thread runs `step` every `intervalMs` while enabled; otherwise Pulse does.
  TMMTimer(int32_t intervalMs, std::function<void()> step, bool threaded);
  // Ends the thread: terminate, wake, join (a step in progress finishes first).
  ~TMMTimer();
  TMMTimer(const TMMTimer&) = delete;
  TMMTimer& operator=(const TMMTimer&) = delete;

  void SetEnabled(bool on);
  bool Enabled() const;
  void SetInterval(int32_t ms);
  int32_t Interval() const;
  bool Threaded() const { return thread_.joinable(); }

  // The frame thread's hold: no step starts until Release, and HoldAndWait returns once no step
  // runs. Holds nest; a step may not hold its own timer.
  void HoldAndWait();
  void Release();

  // An unthreaded timer's beat: runs the step now when enabled and not held.
  void Pulse();

 private:
  void Run();

  mutable std::mutex lock_;
  std::condition_variable wake_;  // enabling, terminating, releasing
  std::condition_variable idle_;  // a step finished
  std::function<void()> step_;
  int32_t interval_;
  bool enabled_ = false, terminated_ = false, running_ = false;
  int holds_ = 0;
  std::thread thread_;
};

// Holds a timer for one scope.
class TimerHold {
 public:
  explicit TimerHold(TMMTimer& timer) : timer_(timer) { timer_.HoldAndWait(); }
  ~TimerHold() { timer_.Release(); }
  TimerHold(const TimerHold&) = delete;
  TimerHold& operator=(const TimerHold&) = delete;

 private:
  TMMTimer& timer_;
};

}  // namespace kova
