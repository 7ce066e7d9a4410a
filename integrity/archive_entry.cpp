#include "integrity/archive_entry.h"

#include <cstdint>
#include <new>

#include "integrity/seven_zip_archive.h"
#include "platform/file.h"

namespace integrity {
namespace {

// The output file, written piece by piece as the entry is decoded.
class FileSink final : public EntrySink {
 public:
  explicit FileSink(platform::File* file) : file_(file) {}

  bool Write(const unsigned char* data, std::size_t size) override {
    constexpr std::size_t kChunk = 0x40000000;
    for (std::size_t done = 0; done < size; done += kChunk) {
      const std::size_t part = size - done < kChunk ? size - done : kChunk;
      if (!file_->Write(data + done, static_cast<std::uint32_t>(part))) return false;
    }
    return true;
  }

 private:
  platform::File* file_;
};

ExtractResult Extract(const std::string& archivePath, const std::string& wantedName, const std::string& outputPath,
                      std::optional<std::uint64_t> expectedSize) {
  SevenZipArchive archive;
  if (!archive.OpenFile(archivePath)) return ExtractResult::kArchiveNotOpened;
  if (!archive.ReadDatabase()) return ExtractResult::kNotAnArchive;

  std::string name;
  for (std::uint32_t index = 0; index < archive.EntryCount(); ++index) {
    // A directory entry has no contents to write, so its name never matches.
    if (archive.IsDirectory(index)) continue;
    if (!archive.Name(index, &name) || name != wantedName) continue;
    // The entry decodes to the size it declares: one that is not the file's
    // is refused before a byte is written, however much it declares.
    if (expectedSize && archive.EntrySize(index) != *expectedSize) return ExtractResult::kWrongSize;
    // Everything that can fail before the first byte (the coders, memory)
    // is settled before the output is touched.
    EntryReader reader;
    if (!reader.Prepare(archive, index)) return ExtractResult::kDecodeFailed;
    platform::File output = platform::File::CreateForWriting(outputPath);
    if (!output.IsOpen()) return ExtractResult::kOutputFailed;
    FileSink sink(&output);
    const EntryDecodeResult decoded = reader.Decode(sink);
    const bool closed = output.CloseChecked();
    if (decoded == EntryDecodeResult::kDone && closed) return ExtractResult::kExtracted;
    // No partial file is left behind.
    platform::RemoveFile(outputPath);
    return decoded == EntryDecodeResult::kDecodeFailed ? ExtractResult::kDecodeFailed : ExtractResult::kOutputFailed;
  }
  return ExtractResult::kEntryNotFound;
}

}  // namespace

ExtractResult ExtractArchiveEntry(const std::string& archivePath, const std::string& wantedName,
                                  const std::string& outputPath, std::optional<std::uint64_t> expectedSize) {
  // The decoders' few small objects come from operator new; running out of
  // memory there is a failed decoding like any other.
  try {
    return Extract(archivePath, wantedName, outputPath, expectedSize);
  } catch (const std::bad_alloc&) {
    return ExtractResult::kDecodeFailed;
  }
}

}  // namespace integrity
