/*
 * Two threads each add 100000 to one counter, each increment under a LockHold; any lost update
 * leaves the total below 200000.
 */
#include "platform/lock.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform {
namespace {

TEST(Lock, KeepsCountsOfTwoThreadsWhole) {
  Lock lock;
  long counter = 0;
  auto add = [&] {
    for (int i = 0; i < 100000; ++i) {
      LockHold hold(lock);
      ++counter;
    }
  };
  std::thread other(add);
  add();
  other.join();
  EXPECT_EQ(counter, 200000);
}

}  // namespace
}  // namespace platform
