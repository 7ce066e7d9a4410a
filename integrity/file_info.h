#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace integrity {

// What the engine knows of one file: its length and MD5 digest text, and where
// it came from (a local path or a download URL), which never takes part in a
// comparison.
struct FINFO {
  std::uint32_t size = 0;
  std::string md5;
  std::string name;
  std::string sha256;  // empty unless asked for
};

using FileInfoRef = std::shared_ptr<FINFO>;

// Measures the file at `path` (ANSI code page): its length and digest, with
// `name` set to `path`. Returns none when the file cannot be opened (also when
// another process holds it open for writing), its length cannot be read or
// does not fit in 32 bits, or it cannot be read to its end.
FileInfoRef MeasureFile(const std::string& path);

// The digests one pass over a file takes.
enum class Digests { kMd5, kMd5AndSha256, kSha256 };

// The same, but the digests are computed only when `digestWanted(size)`
// says so (always when it is empty); otherwise they stay empty. A record
// whose size matches none it is compared with needs no digest to tell them
// apart.
FileInfoRef MeasureFile(const std::string& path, const std::function<bool(std::uint32_t)>& digestWanted,
                        Digests digests = Digests::kMd5);

// What MeasureFile has done in this process: files measured and bytes
// digested, so tests and benchmarks can count the work of a run.
struct MeasureCounts {
  std::uint64_t files = 0;
  std::uint64_t digestedBytes = 0;
};
MeasureCounts MeasuredSoFar();

// True when both records exist and have equal sizes and byte-identical digest
// texts.
bool SameFileInfo(const FileInfoRef& first, const FileInfoRef& second);

}  // namespace integrity
