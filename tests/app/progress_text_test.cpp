/*
 * Drives a SpeedMeter through a hand-moved tick counter and checks the text AdvanceProgress builds
 * from it: done and total sizes, and a speed only once a window of at least 1000 ms has closed.
 */
#include "app/progress_text.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// A tick counter the test moves by hand.
std::uint32_t g_now = 0;
std::uint32_t FakeTicks() { return g_now; }

class ProgressTextTest : public ::testing::Test {
 protected:
  void SetUp() override { g_now = 5000; }
  SpeedMeter meter_{FakeTicks};
};

TEST_F(ProgressTextTest, NewStageShowsNoSpeed) {
  meter_.Reset(12 * 1048576LL);
  EXPECT_EQ(AdvanceProgress(meter_, 0, 0, "/s"), "0 b/12.00 Mb");
  g_now += 999;
  // One ms short of closing the window, so the speed stays 0.
  EXPECT_EQ(AdvanceProgress(meter_, 0, 3145728, "/s"), "3.00 Mb/12.00 Mb");
  EXPECT_EQ(meter_.bytesPerMs, 0.0);
}

TEST_F(ProgressTextTest, ClosedWindowSetsTheSpeed) {
  meter_.Reset(12 * 1048576LL);
  g_now += 2000;
  EXPECT_EQ(AdvanceProgress(meter_, 0, 3145728, "/s"), "1.50 Mb/s, 3.00 Mb/12.00 Mb");
  // 3145728 bytes over 2000 ms give 1572.864 bytes/ms, shown as 1.50 Mb/s.
  EXPECT_DOUBLE_EQ(meter_.bytesPerMs, 1572.864);
  EXPECT_EQ(meter_.doneBytes, 3145728u);
  EXPECT_EQ(meter_.windowBytes, 0u);
  EXPECT_EQ(meter_.windowMs, 0u);
}

TEST_F(ProgressTextTest, SpeedIsThatOfTheLastClosedWindow) {
  meter_.Reset(12 * 1048576LL);
  g_now += 1000;
  AdvanceProgress(meter_, 0, 1536, "/s");
  // The next window is still open: the speed stays, the count moves on.
  g_now += 400;
  // 1536 bytes in 1000 ms give 1.536 bytes/ms, shown as 1.50 Kb followed by the unit text as
  // given.
  EXPECT_EQ(AdvanceProgress(meter_, 0, 3145728 - 1536, "/сек"), "1.50 Kb/сек, 3.00 Mb/12.00 Mb");
  g_now += 600;
  AdvanceProgress(meter_, 0, 0, "/s");
  EXPECT_DOUBLE_EQ(meter_.bytesPerMs, (3145728.0 - 1536.0) / 1000.0);
}

TEST_F(ProgressTextTest, TotalIncrementsMayBeNegative) {
  meter_.Reset(0);
  EXPECT_EQ(AdvanceProgress(meter_, 2 * 1048576, 0, "/s"), "0 b/2.00 Mb");
  EXPECT_EQ(AdvanceProgress(meter_, -1048576, 0, "/s"), "0 b/1.00 Mb");
  // Taking one byte more than the 1 Mb left shows the total as 0 b.
  EXPECT_EQ(AdvanceProgress(meter_, -1048576 - 1, 0, "/s"), "0 b/0 b");
}

TEST_F(ProgressTextTest, TickCounterWrapIsHarmless) {
  g_now = 0xFFFFFF00u;
  meter_.Reset(100);
  // Unsigned subtraction makes 0x2E8 - 0xFFFFFF00 equal 1000 ms, so 1000 bytes give 1.0 bytes/ms.
  g_now = 0x000002E8u;  // 1000 ms later, past the wrap
  AdvanceProgress(meter_, 0, 1000, "/s");
  EXPECT_DOUBLE_EQ(meter_.bytesPerMs, 1.0);
}

TEST_F(ProgressTextTest, ResetStartsAFreshStage) {
  meter_.Reset(100);
  g_now += 1500;
  AdvanceProgress(meter_, 50, 1500, "/s");
  meter_.Reset(4096);
  EXPECT_EQ(meter_.bytesPerMs, 0.0);
  EXPECT_EQ(AdvanceProgress(meter_, 0, 0, "/s"), "0 b/4.00 Kb");
}

}  // namespace
}  // namespace app
