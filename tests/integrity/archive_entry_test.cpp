#include "integrity/archive_entry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/whole_file.h"
#include "tests/support/work_dir.h"

namespace integrity {
namespace {

namespace fs = std::filesystem;

// Made by the real 7zz before the tests run (make_archives.sh, a CTest
// fixture), relative to the tests' working directory.
const char kArchives[] = "archives/";

using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

// Results by name, so a failure reads well.
const char* Name(ExtractResult result) {
  switch (result) {
    case ExtractResult::kExtracted: return "kExtracted";
    case ExtractResult::kArchiveNotOpened: return "kArchiveNotOpened";
    case ExtractResult::kNotAnArchive: return "kNotAnArchive";
    case ExtractResult::kEntryNotFound: return "kEntryNotFound";
    case ExtractResult::kDecodeFailed: return "kDecodeFailed";
    case ExtractResult::kOutputFailed: return "kOutputFailed";
    case ExtractResult::kWrongSize: return "kWrongSize";
  }
  return "?";
}

constexpr std::int64_t kGiB = 1024 * 1024 * 1024;

struct SizeCase {
  const char* label;
  const char* entry;
  bool sizeGiven;      // false: any size is taken
  std::int64_t delta;  // the size asked for is the entry's own plus this
  ExtractResult result;
};

const SizeCase kSizeCases[] = {
    {"any size", "text.txt", false, 0, ExtractResult::kExtracted},
    {"its own size", "text.txt", true, 0, ExtractResult::kExtracted},
    {"its own size, in a folder", "sub/random.bin", true, 0, ExtractResult::kExtracted},
    {"its own size, empty", "empty", true, 0, ExtractResult::kExtracted},
    {"one byte less", "text.txt", true, -1, ExtractResult::kWrongSize},
    {"one byte more", "text.txt", true, 1, ExtractResult::kWrongSize},
    {"one byte more than empty", "empty", true, 1, ExtractResult::kWrongSize},
    {"none of it", "sub/random.bin", true, -100000, ExtractResult::kWrongSize},
    {"gigabytes more", "sub/random.bin", true, 6 * kGiB, ExtractResult::kWrongSize},
    // The name is looked for first: a wrong size does not hide a missing one.
    {"a name not there", "missing.txt", true, 0, ExtractResult::kEntryNotFound},
};

TEST(ExtractArchiveEntryTest, TakesOnlyAnEntryOfTheSizeAskedFor) {
  test_support::TestDir dir("tovrel-archive-entry-");
  const std::string archive = std::string(kArchives) + "entries.7z";
  ASSERT_TRUE(fs::exists(archive)) << "no " << archive << ": the archives were not made (ctest makes them)";
  for (const SizeCase& c : kSizeCases) {
    SCOPED_TRACE(c.label);
    const fs::path original = fs::path(kArchives) / "originals" / c.entry;
    const std::int64_t own = fs::exists(original) ? static_cast<std::int64_t>(fs::file_size(original)) : 0;
    const std::optional<std::uint64_t> asked =
        c.sizeGiven ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(own + c.delta)) : std::nullopt;

    // No output there before: a refused entry creates none.
    const fs::path output = dir.path() / "out.bin";
    EXPECT_STREQ(Name(ExtractArchiveEntry(archive, c.entry, output.string(), asked)), Name(c.result));
    if (c.result == ExtractResult::kExtracted) {
      EXPECT_TRUE(ReadWholeFile(output) == ReadWholeFile(original)) << "the output differs from the entry's original";
    } else {
      EXPECT_FALSE(fs::exists(output)) << "an output was created";
    }

    // An output there before: replaced by an entry taken, kept otherwise.
    const std::string earlier = "an earlier file at the output\n";
    WriteWholeFile(output, earlier);
    EXPECT_STREQ(Name(ExtractArchiveEntry(archive, c.entry, output.string(), asked)), Name(c.result));
    // Compared whole, not printed: the entries are binary.
    const std::string expected = c.result == ExtractResult::kExtracted ? ReadWholeFile(original) : earlier;
    EXPECT_TRUE(ReadWholeFile(output) == expected)
        << (c.result == ExtractResult::kExtracted ? "the earlier output was not replaced" : "the earlier output was not kept");
    fs::remove(output);
  }
}

}  // namespace
}  // namespace integrity
