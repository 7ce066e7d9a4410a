#include "update/download_progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace update {
namespace {

TEST(DownloadProgress, CountsEachByteOnceAndNeverGoesBack) {
  // The bytes a transfer holds at each poll, and what the line gets.
  const struct {
    std::vector<std::uint32_t> held;
    std::vector<std::uint32_t> added;
    const char* why;
  } kCases[] = {
      {{0, 100, 300, 300, 1000}, {0, 100, 200, 0, 700}, "a download from the start"},
      {{4000, 4500, 5000}, {4000, 500, 500}, "resumed bytes count on the first poll"},
      // A refused resume drops 300 held bytes; the transfer starts over and
      // passes them again: nothing is added until it goes past them.
      {{0, 300, 0, 100, 300, 400}, {0, 300, 0, 0, 0, 100}, "dropped and fetched again"},
      {{0, 4294967295u, 0, 10}, {0, 4294967295u, 0, 0}, "the largest size, then a drop"},
      {{500, 0, 0, 200, 600}, {500, 0, 0, 0, 100}, "a drop on the first poll after a resume"},
  };
  for (const auto& c : kCases) {
    DownloadProgress progress;
    std::vector<std::uint32_t> added;
    std::uint64_t total = 0;
    for (std::uint32_t held : c.held) {
      added.push_back(progress.Advance(held));
      total += added.back();
    }
    EXPECT_EQ(added, c.added) << c.why;
    std::uint32_t most = 0;
    for (std::uint32_t held : c.held) most = held > most ? held : most;
    EXPECT_EQ(total, most) << c.why << ": the line ends at the most bytes ever held";
  }
}

}  // namespace
}  // namespace update
