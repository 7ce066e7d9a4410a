// libFuzzer target: the streaming entry decoder against the SDK's whole-block
// extraction (SzArEx_Extract) on the same opened archive. For every file
// entry: where the SDK extracts it, the stream gives the same bytes; where
// the SDK fails, the stream fails too, unless the entry ends before its block
// does (the stream stops at the entry's end and never sees the rest). A block
// too large for the SDK's single buffer decides nothing. Input: an archive.
#include <7z.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "integrity/block_stream.h"
#include "integrity/seven_zip_archive.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

// Compares the streamed bytes with the SDK's as they come (nothing to
// compare with when the SDK failed).
class CompareSink final : public integrity::EntrySink {
 public:
  CompareSink(const unsigned char* expected, std::size_t size) : expected_(expected), size_(size) {}

  bool Write(const unsigned char* data, std::size_t size) override {
    if (expected_ && (size > size_ - at_ || std::memcmp(expected_ + at_, data, size) != 0)) differs_ = true;
    at_ = size > size_ - at_ ? size_ : at_ + size;
    return true;
  }

  bool Matched() const { return !differs_ && at_ == size_; }

 private:
  const unsigned char* expected_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool differs_ = false;
};

bool EndsItsBlock(const CSzArEx& db, std::uint32_t index) {
  const std::uint32_t block = db.FileToFolder[index];
  if (block == static_cast<std::uint32_t>(-1)) return true;
  const std::uint64_t start = db.UnpackPositions[db.FolderToFile[block]];
  return db.UnpackPositions[index + 1] - start == SzAr_GetFolderUnpackSize(&db.db, block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::WriteFile("archive.7z", data, size);
  integrity::SevenZipArchive archive;
  if (archive.OpenFile(path) && archive.ReadDatabase()) {
    const CSzArEx& db = archive.Database();
    UInt32 cachedBlock = 0xFFFFFFFF;
    Byte* block = nullptr;
    size_t blockSize = 0;
    // A bounded number of entries per input keeps every run short.
    for (std::uint32_t index = 0; index < db.NumFiles && index < 64; ++index) {
      if (SzArEx_IsDir(&db, index)) continue;
      size_t offset = 0;
      size_t entrySize = 0;
      const SRes sdk = SzArEx_Extract(&db, archive.LookStream(), index, &cachedBlock, &block, &blockSize, &offset,
                                      &entrySize, &integrity::kSdkHeap, &integrity::kSdkHeap);
      if (sdk != SZ_OK) {
        // The SDK would take its failed block from the cache next time.
        integrity::kSdkHeap.Free(&integrity::kSdkHeap, block);
        block = nullptr;
        cachedBlock = 0xFFFFFFFF;
        if (sdk == SZ_ERROR_MEM) continue;
      }
      CompareSink sink(sdk == SZ_OK ? block + offset : nullptr, entrySize);
      integrity::EntryReader reader;
      const bool streamed = reader.Prepare(archive, index) && reader.Decode(sink) == integrity::EntryDecodeResult::kDone;
      if (sdk == SZ_OK && !(streamed && sink.Matched())) {
        std::fprintf(stderr, "entry %u: the SDK extracts it, the stream %s\n", index,
                     streamed ? "gives other bytes" : "fails");
        std::abort();
      }
      if (sdk != SZ_OK && streamed && EndsItsBlock(db, index)) {
        std::fprintf(stderr, "entry %u ends its block: the SDK fails (%d), the stream extracts it\n", index, sdk);
        std::abort();
      }
    }
    integrity::kSdkHeap.Free(&integrity::kSdkHeap, block);
  }
  std::remove(path.c_str());
  return 0;
}
