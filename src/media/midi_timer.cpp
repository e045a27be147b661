/*
 * Runs a step every interval, on its own thread (Run) or whenever Pulse is called. All flags and
 * the interval sit under lock_; Run sleeps on wake_ until the due time, disabling or termination,
 * then calls step_ with the lock released while running_ is set. HoldAndWait raises holds_ and
 * waits on idle_ until running_ clears, so no step starts until Release.
 */
#include "media/midi_timer.h"

#include <algorithm>

namespace kova {

TMMTimer::TMMTimer(int32_t intervalMs, std::function<void()> step, bool threaded)
    : step_(std::move(step)), interval_(std::max(intervalMs, 1)) {
  if (threaded) thread_ = std::thread([this] { Run(); });
}

TMMTimer::~TMMTimer() {
  {
    std::lock_guard lock(lock_);
    terminated_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TMMTimer::SetEnabled(bool on) {
  {
    std::lock_guard lock(lock_);
    enabled_ = on;
  }
  wake_.notify_all();
}

bool TMMTimer::Enabled() const {
  std::lock_guard lock(lock_);
  return enabled_;
}

void TMMTimer::SetInterval(int32_t ms) {
  std::lock_guard lock(lock_);
  interval_ = std::max(ms, 1);
}

int32_t TMMTimer::Interval() const {
  std::lock_guard lock(lock_);
  return interval_;
}

void TMMTimer::HoldAndWait() {
  std::unique_lock lock(lock_);
  ++holds_;
  idle_.wait(lock, [this] { return !running_; });
}

void TMMTimer::Release() {
  {
    std::lock_guard lock(lock_);
    if (holds_ > 0) --holds_;
  }
  wake_.notify_all();
}

void TMMTimer::Pulse() {
  {
    std::lock_guard lock(lock_);
    if (!enabled_ || holds_ > 0 || terminated_) return;
  }
  step_();
}

void TMMTimer::Run() {
  using Clock = std::chrono::steady_clock;
  std::unique_lock lock(lock_);
  Clock::time_point due = Clock::now();
  while (!terminated_) {
    if (!enabled_) {
      wake_.wait(lock, [this] { return terminated_ || enabled_; });
      // A re-enabled timer steps one full interval after enabling, not at once.
      due = Clock::now() + std::chrono::milliseconds(interval_);
      continue;
    }
    // Woken early only to end or to sleep until enabled again.
    if (wake_.wait_until(lock, due, [this] { return terminated_ || !enabled_; })) continue;
    const Clock::time_point now = Clock::now();
    due += std::chrono::milliseconds(interval_);
    // Steps missed while the machine was busy are not made up in a burst: the step measures the
    // time that passed.
    if (due < now) due = now + std::chrono::milliseconds(interval_);
    // A held due step is skipped rather than run on Release; the next step waits for the following
    // due time.
    if (holds_ > 0) continue;
    running_ = true;
    lock.unlock();
    step_();
    lock.lock();
    running_ = false;
    idle_.notify_all();
  }
}

}  // namespace kova
