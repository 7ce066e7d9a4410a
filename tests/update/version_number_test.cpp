/*
 * Tests VersionNumber::Parse and comparison. Parse reads at most three dot-separated numbers:
 * missing fields become 0 and fields past the third are ignored. Each field reads leading spaces,
 * a sign and digits, and stops at the first other character. Values too large are clamped to
 * INT32_MAX. OlderThan and SameVersion compare the parsed numbers field by field.
 */
#include "update/version_number.h"

#include <gtest/gtest.h>

namespace update {
namespace {

TEST(VersionNumber, ReadsUpToThreeDottedNumbers) {
  const struct {
    const char* text;
    std::int32_t major, minor, patch;
  } kCases[] = {
      {"2.1.7", 2, 1, 7},     {"2.1", 2, 1, 0},        {"2.1.7.4", 2, 1, 7}, {"5", 0, 5, 0},
      {"", 0, 0, 0},          {"2.", 2, 0, 0},         {"2.1.", 2, 1, 0},    {".3", 0, 3, 0},
      {" 2. +1.-7", 2, 1, -7}, {"2a.1b.7c", 2, 1, 7},   {"x.y.z", 0, 0, 0},   {"10.0.0", 10, 0, 0},
      {"99999999999.1.1", INT32_MAX, 1, 1},
  };
  for (const auto& c : kCases) {
    const VersionNumber v = VersionNumber::Parse(c.text);
    // The quoted input is streamed into each failure message, so a failing row of kCases names its
    // own text.
    EXPECT_EQ(v.major, c.major) << '"' << c.text << '"';
    EXPECT_EQ(v.minor, c.minor) << '"' << c.text << '"';
    EXPECT_EQ(v.patch, c.patch) << '"' << c.text << '"';
  }
}

TEST(VersionNumber, ComparesNumbersNotTexts) {
  const auto v = VersionNumber::Parse;
  EXPECT_TRUE(v("2.1").SameVersion(v("2.1.0")));
  EXPECT_TRUE(v("9.9.9").OlderThan(v("10.0.0")));
  EXPECT_FALSE(v("10.0.0").OlderThan(v("9.9.9")));
  // A lone number lands in minor, so "5" parses as 0.5.0 and is older than 1.0.0.
  EXPECT_TRUE(v("5").OlderThan(v("1.0.0")));
  EXPECT_TRUE(v("1.-1").OlderThan(v("1.0")));
  EXPECT_FALSE(v("2.1.7").OlderThan(v("2.1.7")));
  EXPECT_TRUE(v("2.1.6").OlderThan(v("2.1.7")));
  EXPECT_TRUE(v("2.0.9").OlderThan(v("2.1.0")));
}

}  // namespace
}  // namespace update
