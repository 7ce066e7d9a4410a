// libFuzzer target for the 7z extraction. Input: an archive; the seeds hold
// entries named "a" and "dir/b".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "integrity/archive_entry.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string archive = fuzz::WriteFile("archive.7z", data, size);
  const std::string output = fuzz::WorkDir() + "/out";
  static_cast<void>(integrity::ExtractArchiveEntry(archive, "a", output, std::nullopt));
  static_cast<void>(integrity::ExtractArchiveEntry(archive, "dir/b", output, std::nullopt));
  std::remove(archive.c_str());
  std::remove(output.c_str());
  return 0;
}
