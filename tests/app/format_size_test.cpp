#include "app/format_size.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(FormatSize, RangeEdges) {
  const struct {
    std::int64_t n;
    const char* text;
  } kCases[] = {
      {0, "0 b"},
      {99, "99 b"},
      {100, "0.10 Kb"},
      {1536, "1.50 Kb"},
      {1048575, "1024.00 Kb"},
      {1048576, "1.00 Mb"},
      {12 * 1048576LL, "12.00 Mb"},
      {1073741823, "1024.00 Mb"},
      {1073741824, "1.00 Gb"},
      {5 * 1073741824LL, "5.00 Gb"},
      // No count is negative: what corrections took below zero shows as none.
      {-1, "0 b"},
      {INT64_MIN, "0 b"},
      {INT64_MAX, "8589934592.00 Gb"},
  };
  for (const auto& c : kCases) EXPECT_EQ(FormatSize(c.n), c.text) << c.n;
}

}  // namespace
}  // namespace app
