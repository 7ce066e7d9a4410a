#pragma once

#include <7z.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "integrity/block_stream.h"
#include "platform/file.h"

namespace integrity {

// An opened 7z archive: its database as the SDK reads it (names, sizes,
// blocks, coders) and its file.
class SevenZipArchive {
 public:
  SevenZipArchive();
  SevenZipArchive(const SevenZipArchive&) = delete;
  SevenZipArchive& operator=(const SevenZipArchive&) = delete;
  ~SevenZipArchive();

  bool OpenFile(const std::string& path);
  bool ReadDatabase();

  std::uint32_t EntryCount() const { return db_.NumFiles; }
  bool IsDirectory(std::uint32_t index) const { return SzArEx_IsDir(&db_, index) != 0; }

  // The entry's unpacked size as the database declares it: what its
  // decoding writes, no more.
  std::uint64_t EntrySize(std::uint32_t index) const { return SzArEx_GetFileSize(&db_, index); }

  // The entry's whole stored name in the ANSI code page, however long.
  bool Name(std::uint32_t index, std::string* name);

  // The database and the SDK's buffered reading of the same file, for the
  // SDK's own whole-block extraction (tests compare against it).
  const CSzArEx& Database() const { return db_; }
  ILookInStreamPtr LookStream() { return &look_.vt; }

  platform::File* File() { return &stream_.file; }

 private:
  // The archive file as the SDK's seekable input. `vt` comes first so the
  // SDK's interface pointer is also a pointer to the whole object.
  struct FileStream {
    ISeekInStream vt;
    platform::File file;
  };

  FileStream stream_{};
  CLookToRead2 look_{};
  std::vector<Byte> lookBuffer_;
  CSzArEx db_{};
  std::vector<UInt16> nameBuffer_;
};

// Where an entry's bytes go, in order, as they are decoded.
class EntrySink {
 public:
  virtual ~EntrySink() = default;
  // False stops the decoding.
  virtual bool Write(const unsigned char* data, std::size_t size) = 0;
};

enum class EntryDecodeResult { kDone, kDecodeFailed, kSinkFailed };

// One entry decoded as a stream: its block from the start, the bytes before
// the entry decoded and dropped, the entry's bytes handed on as they come,
// and no more decoded after them. The entry's CRC-32 is checked, and the
// block's where the archive records one and the entry ends the block (the
// whole block was decoded); a block decoded to its end also passes its
// coders' end checks.
class EntryReader {
 public:
  // Sets up the decoding of entry `index` (a file entry of `archive`, which
  // must outlive this object); false when its block cannot be decoded.
  bool Prepare(SevenZipArchive& archive, std::uint32_t index);

  EntryDecodeResult Decode(EntrySink& sink);

 private:
  BlockStream block_;
  bool empty_ = true;  // the entry has no block (no bytes)
  std::uint64_t start_ = 0;
  std::uint64_t size_ = 0;
  bool endsBlock_ = false;
  bool hasCrc_ = false;
  std::uint32_t crc_ = 0;
  bool hasBlockCrc_ = false;
  std::uint32_t blockCrc_ = 0;
};

}  // namespace integrity
