#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace integrity {

// How taking one entry out of a 7z archive ended.
enum class ExtractResult {
  kExtracted = 0,
  kArchiveNotOpened,   // the archive file cannot be opened
  kNotAnArchive,       // not 7z, damaged headers, or features it cannot read
  kEntryNotFound,      // no file entry has exactly the wanted name
  kDecodeFailed,       // data error, CRC mismatch, unsupported method, no memory
  kOutputFailed,       // the output cannot be created, written or closed
  kWrongSize,          // the entry's stored size is not the size asked for
};

// Decodes the first file entry whose stored name equals `wantedName` (whole
// text, byte for byte, case-sensitive, compared in the ANSI code page) from
// the 7z archive at `archivePath`, and writes it to `outputPath`, replacing a
// file that is there. Directory entries never match. No directory is created
// and nothing from the archive but the contents is applied to the output.
// The entry is decoded as a stream, so its size is not limited by memory:
// what it needs is the block's dictionary and a few fixed buffers. On
// failure the output is removed (an existing file there is kept only when
// the failure comes before the output is created: archive, name, size,
// coders). With `expectedSize`, an entry whose stored (unpacked) size is any
// other is refused before the output is touched, so an entry that declares
// more than the file it stands for is never written out; without it (a tool
// that knows nothing of the file) any size is taken.
[[nodiscard]] ExtractResult ExtractArchiveEntry(const std::string& archivePath, const std::string& wantedName,
                                                const std::string& outputPath,
                                                std::optional<std::uint64_t> expectedSize);

}  // namespace integrity
