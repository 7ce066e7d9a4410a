#include "platform/parallel_items.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/temp_thread.h"

namespace platform {
namespace {

// Items made one at a time, as the manifest's files are: every item is
// worked on exactly once, whatever the number of helpers, and all work has
// ended when Finish returns.
TEST(ParallelItems, WorksOnEachReadyItemOnceAndFinishesThem) {
  struct Case {
    std::size_t count;
    std::size_t batch;  // items made ready at a time
    unsigned helpers;
  };
  for (const Case& c : {Case{0, 1, 3}, Case{1, 1, 3}, Case{1000, 1, 0}, Case{1000, 1, 1}, Case{5000, 7, 3},
                        Case{5000, 5000, 15}}) {
    SCOPED_TRACE(testing::Message() << c.count << " items, " << c.batch << " at a time, " << c.helpers << " helpers");
    std::vector<int> values(c.count, 0);
    std::vector<std::atomic<int>> calls(c.count);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    ParallelItems items(
        [&](std::size_t i) {
          ++calls[i];
          values[i] *= 2;  // what the producer wrote before the item was ready
          std::lock_guard<std::mutex> hold(mutex);
          threads.insert(std::this_thread::get_id());
        },
        c.helpers);
    for (std::size_t made = 0; made < c.count;) {
      const std::size_t end = std::min(c.count, made + c.batch);
      for (; made < end; ++made) values[made] = static_cast<int>(made) + 1;
      items.Ready(made);
    }
    items.Finish();
    for (std::size_t i = 0; i < c.count; ++i) {
      ASSERT_EQ(calls[i].load(), 1) << "item " << i;
      ASSERT_EQ(values[i], 2 * (static_cast<int>(i) + 1)) << "item " << i;
    }
    EXPECT_LE(threads.size(), c.helpers + 1u);
  }
}

// Leaving without Finish (a manifest found invalid half-way) stops the
// helpers: no item is worked on twice or after the object is gone, and
// items never made ready are never worked on.
TEST(ParallelItems, StopsItsHelpersWhenLeftUnfinished) {
  constexpr std::size_t kCount = 2000;
  std::vector<std::atomic<int>> calls(kCount);
  std::atomic<bool> gone{false};
  std::atomic<int> afterwards{0};
  {
    ParallelItems items(
        [&](std::size_t i) {
          if (gone) ++afterwards;
          ++calls[i];
        },
        3);
    items.Ready(kCount / 2);
  }
  gone = true;
  for (std::size_t i = 0; i < kCount; ++i) ASSERT_LE(calls[i].load(), i < kCount / 2 ? 1 : 0) << "item " << i;
  EXPECT_EQ(afterwards.load(), 0);
}

// While the producer is slower than the helpers (a list read from a slow
// disk, or one processor for all), the helpers wait for it instead of
// spinning: a handful of idle passes per item made ready, not thousands.
TEST(ParallelItems, HelpersAheadOfTheProducerWait) {
  constexpr std::size_t kCount = 20;
  std::atomic<int> done{0};
  ParallelItems items([&](std::size_t) { ++done; }, 3);
  for (std::size_t made = 1; made <= kCount; ++made) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    items.Ready(made);
  }
  items.Finish();
  EXPECT_EQ(done.load(), static_cast<int>(kCount));
  EXPECT_LE(items.IdlePasses(), 10 * kCount);
}

TEST(ParallelItems, KnowsAtLeastOneProcessor) { EXPECT_GE(ProcessorCount(), 1u); }

}  // namespace
}  // namespace platform
