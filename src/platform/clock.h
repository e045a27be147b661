// Frame timing. Headless runs step a fixed time per frame and never read the machine's clock;
// windowed runs follow the monotonic clock with the shell's rules. The machine's clocks sit
// behind `TimeSource`, so tests drive the wall-clock rules with a fake one.
#pragma once

#include <cstdint>
#include <optional>

namespace kova {

// Milliseconds from an arbitrary start, never going back.
uint64_t MonotonicMs();
void SleepMs(uint32_t ms);

class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual uint64_t MonotonicMs() = 0;
  virtual void Sleep(uint32_t ms) = 0;
  // The local date and time as a day count (days since 1899-12-30, time as fraction).
  virtual long double LocalNow() = 0;
  // Milliseconds since midnight UTC.
  virtual uint32_t UtcMsOfDay() = 0;
};

// The machine's clocks.
class SystemTimeSource : public TimeSource {
 public:
  uint64_t MonotonicMs() override { return kova::MonotonicMs(); }
  void Sleep(uint32_t ms) override { SleepMs(ms); }
  long double LocalNow() override;
  uint32_t UtcMsOfDay() override;
};

class Clock {
 public:
  static constexpr int32_t kFramePeriod = 16;
  // A turn of the loop longer than this runs no frame: a stall does not jump the play time.
  static constexpr int32_t kLongestFrame = 3000;

  virtual ~Clock() = default;
  // A turn of the loop while the player is active: the play time this frame adds, or nothing
  // when the turn runs no frame.
  virtual std::optional<int32_t> BeginFrame() = 0;
  // The player became active again: the time it was away does not count.
  virtual void Resume() {}
  // After a frame that ran: pads it to the frame period when `pad` (the project's frame-sleep
  // flag).
  virtual void EndFrame(bool pad) {}
  // A turn while inactive: wait instead of spinning.
  virtual void Idle() {}
};

// Every frame is exactly `step` milliseconds; nothing waits.
class StepClock : public Clock {
 public:
  explicit StepClock(int32_t stepMs) : step_(stepMs) {}
  std::optional<int32_t> BeginFrame() override { return step_; }

 private:
  int32_t step_;
};

class WallClock : public Clock {
 public:
  explicit WallClock(TimeSource& time) : time_(time), last_(time.MonotonicMs()) {}
  std::optional<int32_t> BeginFrame() override;
  void Resume() override { last_ = time_.MonotonicMs(); }
  void EndFrame(bool pad) override;
  void Idle() override { time_.Sleep(kFramePeriod); }

 private:
  TimeSource& time_;
  uint64_t last_;  // the tick of the last accepted frame (or of the resume)
};

}  // namespace kova
