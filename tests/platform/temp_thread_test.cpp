#include "platform/temp_thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/clock.h"

namespace platform {
namespace {

// Runs until asked to stop, counting its passes.
class Worker : public TempThread {
 public:
  void Execute() override {
    started = true;
    while (stopRequested == 0 && passes < 10000) {
      ++passes;
      SleepMs(1);
    }
    sawStop = stopRequested != 0;
  }
  std::atomic<bool> started{false};
  std::atomic<bool> sawStop{false};
  std::atomic<int> passes{0};
};

TEST(TempThread, IdleBeforeStartRunningWhileBusyReapedWhenDone) {
  Worker worker;
  EXPECT_TRUE(worker.IsIdle());
  ASSERT_TRUE(worker.Start());
  for (int i = 0; i < 2000 && !worker.started; ++i) SleepMs(1);
  EXPECT_FALSE(worker.IsIdle());
  EXPECT_TRUE(worker.threadHandle.IsValid());

  worker.stopRequested = 1;
  bool idle = false;
  for (int i = 0; i < 5000 && !idle; ++i) {
    idle = worker.IsIdle();
    if (!idle) SleepMs(1);
  }
  ASSERT_TRUE(idle);
  EXPECT_TRUE(worker.sawStop);
  EXPECT_FALSE(worker.threadHandle.IsValid());
  EXPECT_EQ(worker.stopRequested, 0);
}

TEST(TempThread, JoinWaitsAndClearsTheStopRequest) {
  Worker worker;
  worker.Join();  // nothing started: returns at once
  ASSERT_TRUE(worker.Start());
  worker.stopRequested = 1;
  worker.Join();
  EXPECT_TRUE(worker.sawStop);
  EXPECT_FALSE(worker.threadHandle.IsValid());
  EXPECT_EQ(worker.stopRequested, 0);
  // The object can run again.
  ASSERT_TRUE(worker.IsIdle());
  ASSERT_TRUE(worker.Start());
  worker.stopRequested = 1;
  worker.Join();
}

// A wait for the end of a running thread returns once it has ended, which the
// next poll then sees; with nothing running it returns at once.
TEST(TempThread, WaitWhileRunningReturnsWhenTheThreadEnds) {
  Worker worker;
  worker.WaitWhileRunning(60000);  // nothing started
  ASSERT_TRUE(worker.Start());
  for (int i = 0; i < 2000 && !worker.started; ++i) SleepMs(1);
  worker.WaitWhileRunning(1);  // still running: the time runs out
  EXPECT_FALSE(worker.IsIdle());
  worker.stopRequested = 1;
  worker.WaitWhileRunning(60000);
  bool idle = false;
  for (int i = 0; i < 1000 && !idle; ++i) {
    idle = worker.IsIdle();
    if (!idle) SleepMs(1);  // the thread returns just after it raised its end
  }
  EXPECT_TRUE(idle);
  EXPECT_TRUE(worker.sawStop);
}

}  // namespace
}  // namespace platform
