/*
 * Checks that LaunchCommandLine puts the directory joined to the file name in quotes and adds the
 * arguments after one space. It also checks that LaunchProgram reports failure instead of ending
 * the process when the command line cannot be built.
 */
#include "platform/launch_program.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

namespace platform {
namespace {

TEST(LaunchCommandLine, QuotedFullPathThenTheArguments) {
  struct Case {
    const wchar_t* directory;
    const wchar_t* file;
    const wchar_t* arguments;
    const wchar_t* expected;
  };
  // A trailing backslash on the directory is not doubled, an empty argument string adds no space,
  // and the arguments are copied as given, quotes and trailing spaces included; an empty directory
  // still gets the backslash.
  const Case cases[] = {
      {L"C:\\Tovrel\\", L"tovrel.bin", L"-url abc", L"\"C:\\Tovrel\\tovrel.bin\" -url abc"},
      {L"C:\\Tovrel", L"tovrel.bin", L"-url abc", L"\"C:\\Tovrel\\tovrel.bin\" -url abc"},
      {L"C:\\", L"tovrel.exe", L"", L"\"C:\\tovrel.exe\""},
      {L"D:\\A B\\", L"tovrel.exe", L"\"x y\" -w  ", L"\"D:\\A B\\tovrel.exe\" \"x y\" -w  "},
      {L"", L"tovrel.bin", L"x", L"\"\\tovrel.bin\" x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LaunchCommandLine(c.directory, c.file, c.arguments), c.expected) << c.expected;
  }
}

#ifdef _WIN32
// A command line longer than the 32-bit process's memory is a program not
// started, not a process ended by std::bad_alloc.
TEST(LaunchProgram, ACommandLineBeyondTheMemoryLeftIsNotStarted) {
  std::string arguments;
  try {
    arguments.assign(std::size_t{400} << 20, 'a');
  } catch (const std::bad_alloc&) {
    GTEST_SKIP() << "no room for the argument text itself";
  }
  EXPECT_FALSE(LaunchProgram("missing.exe", arguments));
}
#endif

}  // namespace
}  // namespace platform
