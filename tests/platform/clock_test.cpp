#include "platform/clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace kova {
namespace {

// Time moves only when the test says so, or when the clock sleeps.
class FakeTime : public TimeSource {
 public:
  uint64_t now = 100000;
  std::vector<uint32_t> sleeps;
  uint64_t MonotonicMs() override { return now; }
  void Sleep(uint32_t ms) override {
    sleeps.push_back(ms);
    now += ms;
  }
  long double LocalNow() override { return 45000.5L; }
  uint32_t UtcMsOfDay() override { return 12345678; }
};

TEST(WallClock, CountsTheTimeSinceTheLastAcceptedFrame) {
  FakeTime t;
  WallClock c(t);
  t.now += 17;
  EXPECT_EQ(c.BeginFrame(), 17);
  t.now += 5;
  EXPECT_EQ(c.BeginFrame(), 5);
  EXPECT_EQ(c.BeginFrame(), 0);  // back to back within one millisecond
}

TEST(WallClock, DropsATurnLongerThan3000MsAndCountsFromThere) {
  FakeTime t;
  WallClock c(t);
  t.now += 3000;
  EXPECT_EQ(c.BeginFrame(), 3000);  // exactly the limit still counts
  t.now += 3001;
  EXPECT_EQ(c.BeginFrame(), std::nullopt);
  t.now += 20;
  EXPECT_EQ(c.BeginFrame(), 20);  // the stall did not carry over
}

TEST(WallClock, TimeWhileInactiveIsNotCounted) {
  FakeTime t;
  WallClock c(t);
  t.now += 16;
  ASSERT_EQ(c.BeginFrame(), 16);
  // Away for two seconds: no frames run, then the player comes back.
  for (int i = 0; i < 125; ++i)
    c.Idle();
  EXPECT_EQ(t.sleeps.size(), 125u);
  c.Resume();
  t.now += 10;
  EXPECT_EQ(c.BeginFrame(), 10);
}

TEST(WallClock, PadsFramesToTheFramePeriodWithAtLeastTwoMs) {
  struct Case {
    uint64_t spent;
    uint32_t sleep;
  };
  for (const Case k : {Case{0, 16}, Case{5, 11}, Case{14, 2}, Case{15, 2}, Case{40, 2}}) {
    FakeTime t;
    WallClock c(t);
    ASSERT_EQ(c.BeginFrame(), 0);
    t.now += k.spent;
    c.EndFrame(true);
    ASSERT_EQ(t.sleeps.size(), 1u) << k.spent;
    EXPECT_EQ(t.sleeps[0], k.sleep) << "spent " << k.spent;
  }
}

TEST(WallClock, DoesNotSleepWithoutTheFrameSleepFlag) {
  FakeTime t;
  WallClock c(t);
  ASSERT_EQ(c.BeginFrame(), 0);
  c.EndFrame(false);
  EXPECT_TRUE(t.sleeps.empty());
}

TEST(StepClock, EveryFrameIsOneStepAndNothingWaits) {
  StepClock c(33);
  EXPECT_EQ(c.BeginFrame(), 33);
  c.EndFrame(true);
  c.Idle();
  EXPECT_EQ(c.BeginFrame(), 33);
}

TEST(SystemTimeSource, ReadsAPlausibleDateAndTimeOfDay) {
  SystemTimeSource s;
  EXPECT_GT(s.LocalNow(), 44927.0L);  // after 2023-01-01
  EXPECT_LT(s.UtcMsOfDay(), 86400000u);
}

}  // namespace
}  // namespace kova
