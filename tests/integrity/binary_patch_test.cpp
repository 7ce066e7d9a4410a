/*
 * Tests ApplyPatch by building bsdiff-format patches in memory, writing them next to a target file
 * in a scratch directory, and checking both the target's bytes and the directory listing
 * afterwards. Int8 and Bzip2 encode the header fields and blocks. Compress and Assemble are kept
 * separate so a test can damage a compressed block or a header field before the patch is put
 * together. The tests cover valid and unusual patches and a multi-MiB result, then a table of
 * malformed patches and bad paths that must fail with the target untouched and no stray file left.
 */
#include "integrity/binary_patch.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/whole_file.h"
#include "tests/support/work_dir.h"

namespace integrity {
namespace {

namespace fs = std::filesystem;

using test_support::ReadWholeFile;

// One control triple: x bytes are added from the diff block to old bytes, y bytes are copied from
// the extra block, then the old position moves by z.
struct Triple {
  std::int64_t x, y, z;
};

// The common 8-byte sign-and-magnitude encoding.
std::string Int8(std::int64_t value) {
  // The magnitude is negated in unsigned arithmetic, so INT64_MIN does not overflow.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string bytes(8, '\0');
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((magnitude >> (8 * i)) & 0xFF);
  // The sign lives in the top bit of the last byte. For example, -12 is 0C 00 00 00 00 00 00 80.
  if (value < 0) bytes[7] = static_cast<char>(bytes[7] | 0x80);
  return bytes;
}

std::string Bzip2(const std::string& data) {
  // Leaves headroom above the input size for the compressed output. A failed compression is
  // reported without stopping the test, and only the length bzip2 wrote is kept.
  std::vector<char> out(data.size() + data.size() / 100 + 700);
  unsigned int length = static_cast<unsigned int>(out.size());
  const int rc = BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                                          static_cast<unsigned int>(data.size()), 9, 0, 0);
  EXPECT_EQ(rc, BZ_OK);
  return std::string(out.data(), length);
}

// A patch laid out as the real bsdiff writes it; `blocks` are the three
// compressed blocks, given raw so that faults can be put in them.
struct Blocks {
  std::string control, diff, extra;
};

Blocks Compress(const std::vector<Triple>& triples, const std::string& diff, const std::string& extra) {
  std::string control;
  for (const Triple& t : triples) control += Int8(t.x) + Int8(t.y) + Int8(t.z);
  return {Bzip2(control), Bzip2(diff), Bzip2(extra)};
}

std::string Assemble(const Blocks& blocks, std::int64_t newSize) {
  // A 32-byte header holds the magic, the compressed control length, the compressed diff length
  // and the new size. The extra block has no stored length and runs to the end of the patch.
  return "BSDIFF40" + Int8(static_cast<std::int64_t>(blocks.control.size())) +
         Int8(static_cast<std::int64_t>(blocks.diff.size())) + Int8(newSize) + blocks.control + blocks.diff +
         blocks.extra;
}

std::string Patch(const std::vector<Triple>& triples, const std::string& diff, const std::string& extra,
                  std::int64_t newSize) {
  return Assemble(Compress(triples, diff, extra), newSize);
}

// Replaces the 8 bytes of a header field (8: control length, 16: diff
// length, 24: new size).
std::string WithField(std::string patch, std::size_t offset, const std::string& bytes) {
  return patch.replace(offset, 8, bytes);
}

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

// 64 bytes 0, 1, 2, ... as the old file.
std::string OldContent() {
  std::string old;
  for (int i = 0; i < 64; ++i) old.push_back(static_cast<char>(i));
  return old;
}

// Takes the first 8 old bytes plus one, then "WXYZ" from the extra block.
std::string ValidPatch() { return Patch({{8, 4, 0}}, std::string(8, '\1'), "WXYZ", 12); }
std::string ValidResult() { return Bytes({1, 2, 3, 4, 5, 6, 7, 8}) + "WXYZ"; }

class BinaryPatchTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    test_support::WriteWholeFile(path, bytes);
    return path.string();
  }
  // Nothing but the given files is left in the directory.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test_support::TestDir scratch_{"tovrel-patch-"};
  // Declared after scratch_ so that it is initialised once the directory exists.
  const fs::path dir_ = scratch_.path();
};

TEST_F(BinaryPatchTest, ValidPatchReplacesTheTargetAndLeavesNothingElse) {
  const std::string target = Write("target", OldContent());
  const std::string patch = Write("patch", ValidPatch());
  ASSERT_TRUE(ApplyPatch(target, patch));
  EXPECT_EQ(ReadWholeFile(target), ValidResult());
  // The listing shows that no temporary file is left beside the target.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"patch", "target"}));
}

// Patches that are well formed in less common ways.
TEST_F(BinaryPatchTest, AcceptsUnusualButValidPatches) {
  const std::string diff8(8, '\1');
  const std::string old = OldContent();
  struct Case {
    const char* name;
    std::string patch;
    std::string expected;
  };
  // The "negative zero" case sets only the sign bit of a zero new size. For "old position before
  // the start", {4, 0, -10} gives 1,2,3,4 and moves the old position to -6. The next 8 diff bytes
  // then keep 1 for positions -6..-1 and add to old[0] and old[1], giving 1 and 2.
  const Case cases[] = {
      {"new size 0 makes an empty file without reading a block", "BSDIFF40" + Int8(3) + Int8(3) + Int8(0) + "garbage",
       ""},
      {"negative zero reads as zero",
       WithField(Patch({}, "", "", 0), 24, Bytes({0, 0, 0, 0, 0, 0, 0, 0x80})), ""},
      {"bytes 4 to 6 of a length are ignored",
       WithField(ValidPatch(), 24, Bytes({12, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F})), ValidResult()},
      {"control triples after the new size is reached are not read",
       Patch({{8, 4, 0}, {-1, -1, 0}}, diff8, "WXYZ", 12), ValidResult()},
      {"only extra bytes", Patch({{0, 3, 0}}, "", "abc", 3), "abc"},
      {"old position before the start keeps the diff bytes",
       Patch({{4, 0, -10}, {8, 0, 0}}, std::string(12, '\1'), "", 12),
       Bytes({1, 2, 3, 4, 1, 1, 1, 1, 1, 1, 1, 2})},
      {"old position past the end keeps the diff bytes", Patch({{2, 0, 61}, {4, 0, 0}}, std::string(6, '\1'), "", 6),
       Bytes({1, 2, 1 + 63, 1, 1, 1})},
      {"zero-length triples in between", Patch({{0, 0, 5}, {0, 0, -5}, {2, 0, 0}}, "\1\1", "", 2), Bytes({1, 2})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = Write("target", old);
    EXPECT_TRUE(ApplyPatch(target, Write("patch", c.patch)));
    EXPECT_EQ(ReadWholeFile(target), c.expected);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"patch", "target"}));
  }
}

// A new file of several MiB is written in blocks; runs of diff and extra bytes
// that cross block edges, and the old position after them, stay right.
TEST_F(BinaryPatchTest, LargeNewFileCrossesWriteBlocks) {
  // Trace: the first x diff bytes cover the 64 old bytes (old + 1) and then stay 1. Next come y
  // copies of 'e', and z moves the old position to x - 2 MiB = 3, so the last 10 bytes are
  // old[3..12] + 1.
  const std::int64_t x = (2 << 20) + 3;
  const std::int64_t y = (1 << 20) + 7;
  const std::string old = OldContent();
  std::string expected(static_cast<std::size_t>(x), '\1');
  for (std::size_t i = 0; i < old.size(); ++i) expected[i] = static_cast<char>(old[i] + 1);
  expected += std::string(static_cast<std::size_t>(y), 'e');
  for (int i = 0; i < 10; ++i) expected.push_back(static_cast<char>(old[3 + i] + 1));
  const std::string target = Write("target", old);
  const std::string patch = Write("patch", Patch({{x, y, -(2 << 20)}, {10, 0, 0}}, std::string(x + 10, '\1'),
                                                 std::string(y, 'e'), x + y + 10));
  ASSERT_TRUE(ApplyPatch(target, patch));
  EXPECT_TRUE(ReadWholeFile(target) == expected);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"patch", "target"}));
}

// Every structural fault fails before the target is touched.
TEST_F(BinaryPatchTest, StructuralFaultsFailAndLeaveTheTargetUnchanged) {
  const std::string diff8(8, '\1');
  const std::string valid = ValidPatch();
  const Blocks blocks = Compress({{8, 4, 0}}, diff8, "WXYZ");
  Blocks damaged = blocks;
  // Flipping one middle byte of the compressed diff block makes bzip2 report a data error instead
  // of short data.
  damaged.diff[damaged.diff.size() / 2] = static_cast<char>(damaged.diff[damaged.diff.size() / 2] ^ 0x55);
  Blocks rawBlocks = {"not bzip2 at all", "neither", "nor this"};
  std::string wrongMagic = valid;
  // Changes only the final magic character, so the other 24 header bytes stay valid.
  wrongMagic[7] = '1';

  struct Case {
    const char* name;
    std::string patch;
  };
  const Case cases[] = {
      {"empty file", ""},
      {"31 bytes", valid.substr(0, 31)},
      {"header only", valid.substr(0, 32)},
      {"wrong magic", wrongMagic},
      {"lower-case magic", "bsdiff40" + valid.substr(8)},
      {"negative control length", WithField(valid, 8, Int8(-static_cast<std::int64_t>(blocks.control.size())))},
      {"negative diff length", WithField(valid, 16, Int8(-static_cast<std::int64_t>(blocks.diff.size())))},
      {"negative new size", WithField(valid, 24, Int8(-12))},
      {"magnitude with bit 31 set reads as negative", WithField(valid, 24, Bytes({0, 0, 0, 0x80, 0, 0, 0, 0}))},
      {"x past the new size although the diff block holds enough", Patch({{13, 0, 0}}, std::string(13, '\1'), "", 12)},
      {"negative x", Patch({{-1, 4, 0}}, diff8, "WXYZ", 12)},
      {"y past the new size although the extra block holds enough", Patch({{8, 5, 0}}, diff8, "WXYZV", 12)},
      {"negative y", Patch({{8, -4, 0}}, diff8, "WXYZ", 12)},
      {"control block ends before the new size is reached", Patch({{8, 0, 0}}, diff8, "", 12)},
      {"control block ends inside a triple",
       Assemble({Bzip2((Int8(8) + Int8(4) + Int8(0)).substr(0, 20)), blocks.diff, blocks.extra}, 12)},
      {"diff block ends early", Patch({{8, 4, 0}}, std::string(5, '\1'), "WXYZ", 12)},
      {"extra block ends early", Patch({{8, 4, 0}}, diff8, "WX", 12)},
      {"bzip2 data error in the diff block", Assemble(damaged, 12)},
      {"blocks that are not bzip2", Assemble(rawBlocks, 12)},
      {"control length points past the end of the patch", WithField(valid, 8, Int8(100000))},
      {"extra block missing", valid.substr(0, 32 + blocks.control.size() + blocks.diff.size())},
      {"patch cut inside the diff block", valid.substr(0, 32 + blocks.control.size() + blocks.diff.size() / 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = Write("target", OldContent());
    // Every case must also leave the listing unchanged, so a failure after the side file was
    // opened shows up as well.
    EXPECT_FALSE(ApplyPatch(target, Write("patch", c.patch)));
    EXPECT_EQ(ReadWholeFile(target), OldContent());
    EXPECT_EQ(Listing(), (std::vector<std::string>{"patch", "target"}));
  }
}

TEST_F(BinaryPatchTest, MissingTargetFailsAndCreatesNothing) {
  const std::string patch = Write("patch", ValidPatch());
  // The listing shows that no target or side file was created.
  EXPECT_FALSE(ApplyPatch((dir_ / "missing").string(), patch));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"patch"}));
}

TEST_F(BinaryPatchTest, MissingPatchFailsAndLeavesTheTarget) {
  const std::string target = Write("target", OldContent());
  EXPECT_FALSE(ApplyPatch(target, (dir_ / "missing").string()));
  EXPECT_EQ(ReadWholeFile(target), OldContent());
  // Empty paths for either the patch or the target fail too.
  EXPECT_FALSE(ApplyPatch(target, ""));
  EXPECT_FALSE(ApplyPatch("", Write("patch", ValidPatch())));
}

// The new file is written beside the target first; when that fails the
// target keeps its old content.
TEST_F(BinaryPatchTest, NewFileThatCannotBeWrittenLeavesTheTarget) {
  const std::string target = Write("target", OldContent());
  // A directory at the side-file name makes writing the new file impossible, which forces the
  // failure path after the patch has been read.
  fs::create_directory(target + ".~patch");
  EXPECT_FALSE(ApplyPatch(target, Write("patch", ValidPatch())));
  EXPECT_EQ(ReadWholeFile(target), OldContent());
}

TEST_F(BinaryPatchTest, TargetThatIsADirectoryFails) {
  fs::create_directory(dir_ / "target");
  EXPECT_FALSE(ApplyPatch((dir_ / "target").string(), Write("patch", ValidPatch())));
  // The directory must survive the failed call.
  EXPECT_TRUE(fs::is_directory(dir_ / "target"));
}

}  // namespace
}  // namespace integrity
