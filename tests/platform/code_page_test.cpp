#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
namespace {

std::string Convert(const std::vector<std::uint16_t>& units) {
  std::string ansi = "previous";
  EXPECT_TRUE(AnsiFromUtf16(units.data(), units.size(), &ansi));
  return ansi;
}

TEST(CodePage, AsciiAndEmptyTextsConvertUnchanged) {
  EXPECT_EQ(Convert({}), "");
  EXPECT_EQ(Convert({'s', 'u', 'b', '/', 'a', '.', 't', 'x', 't'}), "sub/a.txt");
}

TEST(CodePage, ConvertsOnlyTheGivenLength) {
  const std::vector<std::uint16_t> units = {'a', 'b', 0, 'c'};
  std::string ansi;
  ASSERT_TRUE(AnsiFromUtf16(units.data(), 2, &ansi));
  EXPECT_EQ(ansi, "ab");
}

#ifndef _WIN32
// Natively the ANSI code page is UTF-8.
TEST(CodePage, NativelyGivesUtf8AndReplacesLoneSurrogates) {
  EXPECT_EQ(Convert({0x0436, '.', 't'}), "\xD0\xB6.t");
  EXPECT_EQ(Convert({0x20AC}), "\xE2\x82\xAC");
  EXPECT_EQ(Convert({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Convert({'a', 0xD83D, 'b', 0xDE00}), "a?b?");
}
#endif

}  // namespace
}  // namespace platform
