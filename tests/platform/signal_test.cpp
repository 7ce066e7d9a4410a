#include "platform/signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {
namespace {

// Two threads take turns through two signals, as a producer and its consumer
// hand batches over: no turn is lost and none is taken twice (a signal that
// stayed raised would let the producer run ahead).
TEST(Signal, HandsTurnsBetweenTwoThreads) {
  Signal produced;
  Signal wanted;
  ASSERT_TRUE(produced.IsReady() && wanted.IsReady());
  constexpr int kTurns = 2000;
  int value = 0;
  std::thread producer([&] {
    for (int i = 0; i < kTurns; ++i) {
      wanted.Wait();
      ++value;
      produced.Raise();
    }
  });
  int seen = 0;
  for (int i = 0; i < kTurns; ++i) {
    wanted.Raise();
    produced.Wait();
    seen += value == i + 1 ? 1 : 0;
  }
  producer.join();
  EXPECT_EQ(seen, kTurns);
  EXPECT_EQ(value, kTurns);
}

// A signal raised before anyone waits is not lost, and raised twice it is
// kept once: the wait after the one it let through lasts until the next
// raise.
TEST(Signal, RaisedBeforeTheWaitIsKeptOnce) {
  Signal signal;
  ASSERT_TRUE(signal.IsReady());
  signal.Raise();
  signal.Raise();
  signal.Wait();
  std::atomic<bool> raisedAgain{false};
  std::thread raiser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    raisedAgain = true;
    signal.Raise();
  });
  signal.Wait();
  EXPECT_TRUE(raisedAgain.load());
  raiser.join();
}

// A wait with a time limit ends without the signal when nobody raises it,
// and takes a raise that came before it, clearing it.
TEST(Signal, TimedWaitTakesARaiseOrRunsOut) {
  Signal signal;
  ASSERT_TRUE(signal.IsReady());
  EXPECT_FALSE(signal.Wait(1u));
  signal.Raise();
  EXPECT_TRUE(signal.Wait(60000u));
  EXPECT_FALSE(signal.Wait(1u));
  std::thread raiser([&] { signal.Raise(); });
  EXPECT_TRUE(signal.Wait(60000u));
  raiser.join();
}

}  // namespace
}  // namespace platform
