// DownloadToMemory against our fault-injecting server: the retry loop of the
// file downloads with its bytes kept in memory, as the manifest is fetched.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "http/download_with_retries.h"
#include "platform/clock.h"
#include "tests/http/test_servers.h"

namespace http {
namespace {

using http_test::FaultUrl;
using http_test::Pattern;
using http_test::RangesSeen;

// Counts the attempts; asks to stop once `stopAtBytes` are held (0: never).
class Counter : public DownloadObserver {
 public:
  explicit Counter(std::uint32_t stopAtBytes = 0) : stopAtBytes_(stopAtBytes) {}

  bool StopRequested() override { return stopAtBytes_ != 0 && held_ >= stopAtBytes_; }
  void Held(int, std::uint32_t bytes, bool starting) override {
    held_ = bytes;
    if (!starting) platform::SleepMs(5);
  }
  void AttemptEnded(int, bool succeeded, const std::string&) override {
    ++attempts;
    if (succeeded) ++succeededAttempts;
  }
  void Pause(std::uint32_t milliseconds) override { pausedMs += milliseconds; }

  int attempts = 0;
  int succeededAttempts = 0;
  std::uint32_t pausedMs = 0;

 private:
  std::uint32_t stopAtBytes_;
  std::uint32_t held_ = 0;
};

TEST(DownloadToMemory, CollectsTheWholeBodyWithoutARange) {
  Counter counter;
  std::string body;
  EXPECT_EQ(DownloadToMemory(&body, FaultUrl("/file/300000?id=memory-whole"), 3, 300000, counter),
            DownloadResult::kStored);
  EXPECT_EQ(body, Pattern(0, 300000));
  EXPECT_EQ(counter.attempts, 1);
  EXPECT_EQ(RangesSeen("memory-whole"), "-\n");
}

// An answer cut short, one that brings no byte, and one over the cap each
// fail their attempt; nothing is kept between attempts, each asks for the
// whole body again.
TEST(DownloadToMemory, EachAttemptStartsOverAndAllMayFail) {
  struct Case {
    const char* id;
    const char* path;
    std::uint64_t maxBytes;
  } const kCases[] = {
      {"memory-cut", "/file/5000?cut=1000&id=", 5000},
      {"memory-empty", "/file/0?id=", 5000},
      {"memory-cap", "/file/5000?id=", 4999},
  };
  for (const Case& c : kCases) {
    Counter counter;
    std::string body;
    EXPECT_EQ(DownloadToMemory(&body, FaultUrl(c.path + std::string(c.id)), 2, c.maxBytes, counter),
              DownloadResult::kFailed)
        << c.id;
    EXPECT_TRUE(body.empty()) << c.id;
    EXPECT_EQ(counter.attempts, 2) << c.id;
    EXPECT_EQ(counter.succeededAttempts, 0) << c.id;
    EXPECT_EQ(counter.pausedMs, 1000u) << c.id << ": 500 ms after each failed attempt, through the observer";
    EXPECT_EQ(RangesSeen(c.id), "-\n-\n") << c.id;
  }
}

TEST(DownloadToMemory, AStopEndsTheAttemptWithoutAnother) {
  Counter counter(4096);
  std::string body;
  EXPECT_EQ(DownloadToMemory(&body, FaultUrl("/file/3000000?trickle=4096&id=memory-stop"), 3, 3000000, counter),
            DownloadResult::kStopped);
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(RangesSeen("memory-stop"), "-\n");
}

}  // namespace
}  // namespace http
