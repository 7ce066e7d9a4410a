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

// Natively the names are UTF-8: letters of every script compare without
// case, bytes that start no character only with themselves.
TEST(CodePage, NativeFileNameKeysTellNamesApartAsWindowsDoes) {
  const struct {
    std::string first, second;
    bool same;
  } cases[] = {
      {"Sub/File.TXT", "sub/file.txt", true},
      {"\xD0\xB6.t", "\xD0\x96.T", true},                    // Cyrillic zhe, small and capital
      {"r\xC3\xA9sum\xC3\xA9", "R\xC3\x89SUM\xC3\x89", true},  // e acute
      {"a\xC3", "A\xC3", true},                                 // a cut-off character, kept as it is
      {"\xC3", "\xC3\xA9", false},
      {"\xFF", "\xC3", false},
      {"\xC3\x80", "\xFF\xC3\x80", false},
      {"resume", "r\xC3\xA9sume", false},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileNameCaseKey(c.first) == FileNameCaseKey(c.second), c.same) << c.first << " / " << c.second;
  }
}
#endif

}  // namespace
}  // namespace platform
