/*
 * Gives monotonic milliseconds, sleeping, local and UTC wall time, and WallClock's frame pacing.
 * BeginFrame measures the time since the previous BeginFrame and restarts the mark in last_.
 * EndFrame sleeps out the rest of the frame period counted from that same mark, so BeginFrame must
 * come first each frame.
 */
#include "platform/clock.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

namespace kova {

uint64_t MonotonicMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SleepMs(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace {
// Days from 1899-12-30 to 1970-01-01.
constexpr long double kUnixEpochDay = 25569;
}  // namespace

long double SystemTimeSource::LocalNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  // The local wall time expressed as if it were UTC, so the day count reads the local date.
  const long double localSeconds = static_cast<long double>(t) + local.tm_gmtoff;
  // Days since 1899-12-30 with a fraction: Unix time 0 with a gmtoff of 3,600 gives 25569 + 3600 /
  // 86400, about 25569.0417.
  return kUnixEpochDay + (localSeconds + ms / 1000.0L) / 86400.0L;
}

uint32_t SystemTimeSource::UtcMsOfDay() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return static_cast<uint32_t>(ms % 86400000);
}

std::optional<int32_t> WallClock::BeginFrame() {
  const uint64_t now = time_.MonotonicMs();
  const uint64_t elapsed = now - last_;
  last_ = now;
  // last_ is already updated, so after a long stall the next frame measures from now.
  if (elapsed > static_cast<uint64_t>(kLongestFrame)) return std::nullopt;
  return static_cast<int32_t>(elapsed);
}

void WallClock::EndFrame(bool pad) {
  if (!pad) return;
  const uint64_t spent = time_.MonotonicMs() - last_;
  // Time spent beyond the period counts as the whole period, so rest is 0 and the sleep below
  // still lasts 2 ms.
  const int64_t rest = kFramePeriod - static_cast<int64_t>(std::min<uint64_t>(spent, kFramePeriod));
  time_.Sleep(static_cast<uint32_t>(std::max<int64_t>(2, rest)));
}

}  // namespace kova
