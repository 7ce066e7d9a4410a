#include "integrity/archive_entry.h"

#include <7z.h>
#include <7zCrc.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/code_page.h"
#include "platform/file.h"

namespace integrity {
namespace {

// The decoder's memory, for the database, the decoded block and its
// temporary tables: plain heap allocation.
void* HeapAlloc7z(ISzAllocPtr, size_t size) { return std::malloc(size); }
void HeapFree7z(ISzAllocPtr, void* address) { std::free(address); }
const ISzAlloc kHeap = {HeapAlloc7z, HeapFree7z};

// Reads of the compressed data go through this buffer.
constexpr size_t kLookBufferSize = 1 << 18;

// The archive file as the decoder's seekable input. `vt` comes first so the
// decoder's interface pointer is also a pointer to the whole object.
struct ArchiveStream {
  ISeekInStream vt;
  platform::File file;
};

ArchiveStream* StreamOf(ISeekInStreamPtr stream) {
  return const_cast<ArchiveStream*>(reinterpret_cast<const ArchiveStream*>(stream));
}

SRes StreamRead(ISeekInStreamPtr stream, void* buffer, size_t* size) {
  const std::uint32_t want = *size > 0x40000000u ? 0x40000000u : static_cast<std::uint32_t>(*size);
  std::uint32_t got = 0;
  const bool ok = StreamOf(stream)->file.Read(buffer, want, &got);
  *size = got;
  return ok ? SZ_OK : SZ_ERROR_READ;
}

SRes StreamSeek(ISeekInStreamPtr stream, Int64* position, ESzSeek origin) {
  using From = platform::File::SeekFrom;
  const From from = origin == SZ_SEEK_SET ? From::kStart : origin == SZ_SEEK_CUR ? From::kCurrent : From::kEnd;
  std::int64_t result = 0;
  if (!StreamOf(stream)->file.Seek(*position, from, &result)) return SZ_ERROR_READ;
  *position = result;
  return SZ_OK;
}

// The opened archive database and everything it holds, released on every
// path.
class Archive {
 public:
  Archive() {
    stream_.vt.Read = StreamRead;
    stream_.vt.Seek = StreamSeek;
    SzArEx_Init(&db_);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  ~Archive() {
    kHeap.Free(&kHeap, block_);
    SzArEx_Free(&db_, &kHeap);
  }

  bool OpenFile(const std::string& path) {
    stream_.file = platform::File::OpenForReading(path);
    return stream_.file.IsOpen();
  }

  bool ReadDatabase() {
    lookBuffer_.resize(kLookBufferSize);
    LookToRead2_CreateVTable(&look_, 0);
    look_.buf = lookBuffer_.data();
    look_.bufSize = lookBuffer_.size();
    look_.realStream = &stream_.vt;
    LookToRead2_INIT(&look_);
    CrcGenerateTable();
    return SzArEx_Open(&db_, &look_.vt, &kHeap, &kHeap) == SZ_OK;
  }

  std::uint32_t EntryCount() const { return db_.NumFiles; }
  bool IsDirectory(std::uint32_t index) const { return SzArEx_IsDir(&db_, index) != 0; }

  // The entry's whole stored name in the ANSI code page, however long.
  bool Name(std::uint32_t index, std::string* name) {
    const size_t units = SzArEx_GetFileNameUtf16(&db_, index, nullptr);
    if (units == 0) return false;
    if (nameBuffer_.size() < units) nameBuffer_.resize(units);
    SzArEx_GetFileNameUtf16(&db_, index, nameBuffer_.data());
    return platform::AnsiFromUtf16(nameBuffer_.data(), units - 1, name);
  }

  // Decodes the entry's block and checks its CRCs; the entry is the slice
  // [*data, *data + *size) of the decoded block, valid while this object is.
  bool Decode(std::uint32_t index, const unsigned char** data, size_t* size) {
    size_t offset = 0;
    if (SzArEx_Extract(&db_, &look_.vt, index, &blockIndex_, &block_, &blockSize_, &offset, size, &kHeap, &kHeap) !=
        SZ_OK) {
      return false;
    }
    *data = block_ + offset;
    return true;
  }

 private:
  ArchiveStream stream_{};
  CLookToRead2 look_{};
  std::vector<Byte> lookBuffer_;
  CSzArEx db_{};
  std::vector<UInt16> nameBuffer_;
  UInt32 blockIndex_ = 0xFFFFFFFF;
  Byte* block_ = nullptr;
  size_t blockSize_ = 0;
};

bool WriteOutput(const std::string& path, const unsigned char* data, size_t size) {
  platform::File output = platform::File::CreateForWriting(path);
  if (!output.IsOpen()) return false;
  constexpr size_t kChunk = 0x40000000;
  bool ok = true;
  for (size_t done = 0; ok && done < size; done += kChunk) {
    const size_t part = size - done < kChunk ? size - done : kChunk;
    ok = output.Write(data + done, static_cast<std::uint32_t>(part));
  }
  return output.CloseChecked() && ok;
}

}  // namespace

ExtractResult ExtractArchiveEntry(const std::string& archivePath, const std::string& wantedName,
                                  const std::string& outputPath) {
  Archive archive;
  if (!archive.OpenFile(archivePath)) return ExtractResult::kArchiveNotOpened;
  if (!archive.ReadDatabase()) return ExtractResult::kNotAnArchive;

  std::string name;
  for (std::uint32_t index = 0; index < archive.EntryCount(); ++index) {
    // A directory entry has no contents to write, so its name never matches.
    if (archive.IsDirectory(index)) continue;
    if (!archive.Name(index, &name) || name != wantedName) continue;
    const unsigned char* data = nullptr;
    size_t size = 0;
    if (!archive.Decode(index, &data, &size)) return ExtractResult::kDecodeFailed;
    return WriteOutput(outputPath, data, size) ? ExtractResult::kExtracted : ExtractResult::kOutputFailed;
  }
  return ExtractResult::kEntryNotFound;
}

}  // namespace integrity
