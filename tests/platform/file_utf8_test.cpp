/*
 * Checks the UTF-8 file calls on a name with Cyrillic and accented Latin letters. OpenAlwaysUtf8
 * opens or creates a file without emptying it, and Size, Seek, Write and Truncate then work on the
 * open handle. MoveFileReplacingUtf8 puts one file in place of another. Each test works in its own
 * directory from Dir, and ReadBack reopens a path after the writers' scopes have closed their
 * files, to check what actually reached the disk.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace platform {
namespace {

// "файл ü.bin" in UTF-8: the names the download layer passes.
const std::string kName = "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB \xC3\xBC.bin";

// A fresh directory per test: ctest runs the cases in parallel.
std::string Dir() {
  const std::string dir =
      std::string("work-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
  // Removing before creating empties a directory an earlier run left, so the first open in a test
  // finds no file and a size of 0.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

std::string ReadBack(const std::string& utf8Path) {
  File file = File::OpenAlwaysUtf8(utf8Path);
  std::uint64_t size = 0;
  if (!file.IsOpen() || !file.Size(&size)) return "<unreadable>";
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::uint32_t got = 0;
  // A size of 0 skips the read and returns the empty string; a read that stops short of the size
  // gives "<short>" instead of partial bytes.
  if (size > 0 && (!file.Read(&bytes[0], static_cast<std::uint32_t>(size), &got) || got != size)) return "<short>";
  return bytes;
}

TEST(FileUtf8, OpenAlwaysCreatesAppendsAndTruncates) {
  const std::string path = Dir() + kName;
  {
    File file = File::OpenAlwaysUtf8(path);
    ASSERT_TRUE(file.IsOpen());
    // Starts at 1 so the check below proves Size stored 0 and did not just leave the value alone.
    std::uint64_t size = 1;
    ASSERT_TRUE(file.Size(&size));
    EXPECT_EQ(size, 0u);
    ASSERT_TRUE(file.Write("hello", 5));
  }
  {
    // Opening again keeps the content; writes after a seek to the end append.
    File file = File::OpenAlwaysUtf8(path);
    ASSERT_TRUE(file.IsOpen());
    // Starts at -1 so the check proves Seek stored the new position, 5 after "hello".
    std::int64_t position = -1;
    ASSERT_TRUE(file.Seek(0, File::SeekFrom::kEnd, &position));
    EXPECT_EQ(position, 5);
    ASSERT_TRUE(file.Write(" world", 6));
  }
  EXPECT_EQ(ReadBack(path), "hello world");
  {
    File file = File::OpenAlwaysUtf8(path);
    // The reopened file starts at offset 0, so after Truncate(0) the single write makes the whole
    // file "x".
    ASSERT_TRUE(file.Truncate(0));
    ASSERT_TRUE(file.Write("x", 1));
  }
  EXPECT_EQ(ReadBack(path), "x");
  EXPECT_FALSE(File::OpenAlwaysUtf8("").IsOpen());
  EXPECT_FALSE(File::OpenAlwaysUtf8(Dir()).IsOpen());  // a directory is no file
  EXPECT_FALSE(File::OpenAlwaysUtf8("missing-dir/x.bin").IsOpen());
}

TEST(FileUtf8, MoveReplacesAnExistingFile) {
  const std::string dir = Dir();
  {
    File from = File::OpenAlwaysUtf8(dir + kName + ".tmp");
    ASSERT_TRUE(from.Write("new", 3));
    File to = File::OpenAlwaysUtf8(dir + kName);
    ASSERT_TRUE(to.Write("old and longer", 14));
  }
  // The target already holds 14 bytes; afterwards it must hold only the source's 3 bytes, not
  // those bytes written over the old ones.
  ASSERT_TRUE(MoveFileReplacingUtf8(dir + kName + ".tmp", dir + kName));
  EXPECT_EQ(ReadBack(dir + kName), "new");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(dir + kName + ".tmp")));
  // A missing source fails and leaves the target as it was.
  EXPECT_FALSE(MoveFileReplacingUtf8(dir + "missing", dir + kName));
  EXPECT_EQ(ReadBack(dir + kName), "new");
}

}  // namespace
}  // namespace platform
