#include "integrity/file_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/whole_file.h"
#include "tests/support/work_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace integrity {
namespace {

namespace fs = std::filesystem;

class FileInfoTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    test_support::WriteWholeFile(path, bytes);
    return path.string();
  }

  test_support::TestDir scratch_{"tovrel-file-info-"};
  const fs::path dir_ = scratch_.path();
};

TEST_F(FileInfoTest, MeasuresSizeDigestAndKeepsThePathAsName) {
  const std::string path = Write("abc.bin", "abc");
  const FileInfoRef info = MeasureFile(path);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->size, 3u);
  EXPECT_EQ(info->md5, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(info->name, path);
}

// Both digests in one pass (a signed feed's prepared files) equal each
// digest taken alone, at sizes that end inside a read block and across many
// blocks.
TEST_F(FileInfoTest, BothDigestsInOnePassEqualEachAlone) {
  for (const std::size_t size : {std::size_t{1000}, (std::size_t{4} << 20) - 1, std::size_t{4} << 20,
                                 (std::size_t{5} << 20) + 12345}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string path = Write("both.bin", bytes);
    const FileInfoRef both = MeasureFile(path, nullptr, Digests::kMd5AndSha256);
    const FileInfoRef md5 = MeasureFile(path, nullptr, Digests::kMd5);
    const FileInfoRef sha = MeasureFile(path, nullptr, Digests::kSha256);
    ASSERT_TRUE(both && md5 && sha);
    EXPECT_EQ(both->size, size);
    EXPECT_EQ(both->md5, md5->md5);
    EXPECT_EQ(both->sha256, sha->sha256);
    EXPECT_EQ(both->md5.size(), 32u);
    EXPECT_EQ(both->sha256.size(), 64u);
  }
}

TEST_F(FileInfoTest, EmptyFileHasTheEmptyDigest) {
  const FileInfoRef info = MeasureFile(Write("empty", ""));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->size, 0u);
  EXPECT_EQ(info->md5, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(FileInfoTest, FailsForEmptyMissingAndDirectoryPaths) {
  EXPECT_FALSE(MeasureFile(""));
  EXPECT_FALSE(MeasureFile((dir_ / "missing").string()));
  EXPECT_FALSE(MeasureFile(dir_.string()));
}

// Sizes are 32-bit: a file of 4 GiB or more is refused without being read,
// instead of being hashed as its low 32 bits (which would make a 4 GiB + 3
// byte file look like a 3 byte one). 0xFFFFFFFF itself is the failure value
// of the size query. The files are sparse, so they cost no disk space.
TEST_F(FileInfoTest, RefusesFilesOfFourGibibytesOrMore) {
  for (std::uintmax_t size : {std::uintmax_t{0xFFFFFFFFu}, std::uintmax_t{0x100000000u}, std::uintmax_t{0x100000003u}}) {
    const std::string path = Write("huge", "");
    fs::resize_file(path, size);
    EXPECT_FALSE(MeasureFile(path)) << size;
  }
}

#ifdef _WIN32
// Other processes may only read a file while it is checked, so a file that
// someone holds open for writing is not checked at all.
TEST_F(FileInfoTest, FailsWhileAnotherHandleWritesTheFile) {
  const std::string path = Write("busy", "abc");
  HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(MeasureFile(path));
  CloseHandle(writer);
  EXPECT_TRUE(MeasureFile(path));
}
#else
// A file whose contents end before its reported length (it shrank after the
// length was taken) fails the check instead of looping or hashing the rest.
// Files under /sys report 4096 bytes and hold a few.
TEST_F(FileInfoTest, FailsWhenTheFileEndsBeforeItsLength) {
  const std::string path = "/sys/kernel/mm/transparent_hugepage/enabled";
  std::error_code ec;
  if (fs::file_size(path, ec) != 4096) GTEST_SKIP() << "no short /sys file here";
  EXPECT_FALSE(MeasureFile(path));
}
#endif

FileInfoRef Record(std::uint32_t size, const std::string& md5, const std::string& name) {
  return std::make_shared<FINFO>(FINFO{size, md5, name, ""});
}

TEST(SameFileInfo, ComparesSizeAndExactDigestTextOnly) {
  const std::string digest = "900150983cd24fb0d6963f7d28e17f72";
  const FileInfoRef computed = Record(3, digest, "C:\\install\\a.dll");
  const struct {
    FileInfoRef other;
    bool same;
    const char* why;
  } kCases[] = {
      {Record(3, digest, "http://server/1.0/a.dll"), true, "names never count"},
      {Record(4, digest, "a.dll"), false, "other size"},
      {Record(3, "900150983CD24FB0D6963F7D28E17F72", "a.dll"), false, "upper case"},
      {Record(3, " " + digest, "a.dll"), false, "leading space"},
      {Record(3, digest + " ", "a.dll"), false, "trailing space"},
      {Record(3, digest.substr(0, 31), "a.dll"), false, "shorter"},
      {Record(3, "", "a.dll"), false, "empty digest"},
      {nullptr, false, "absent record"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SameFileInfo(computed, c.other), c.same) << c.why;
    EXPECT_EQ(SameFileInfo(c.other, computed), c.same) << c.why;
  }
  EXPECT_FALSE(SameFileInfo(nullptr, nullptr));
}

}  // namespace
}  // namespace integrity
