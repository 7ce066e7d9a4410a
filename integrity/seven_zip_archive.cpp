/*
 * Opens a 7z archive through the SDK and decodes single entries from it. The file is wrapped as
 * the SDK's seekable stream, and a look-ahead buffer reads the database; OpenFile must succeed
 * before ReadDatabase. EntryReader finds the entry's place inside its block, then Decode pulls the
 * block's output in pieces: it drops the bytes before the entry, passes the entry's bytes to the
 * sink and checks the CRCs.
 */
#include "integrity/seven_zip_archive.h"

#include <7zCrc.h>

#include "platform/code_page.h"

namespace integrity {
namespace {

// Reads of the database go through this buffer.
constexpr size_t kLookBufferSize = 1 << 18;

template <class Stream>
Stream* StreamOf(ISeekInStreamPtr stream) {
  // This cast is valid only because the interface table is FileStream's first member, so the SDK's
  // pointer also addresses the whole object.
  return const_cast<Stream*>(reinterpret_cast<const Stream*>(stream));
}

}  // namespace

SevenZipArchive::SevenZipArchive() {
  struct Calls {
    static SRes Read(ISeekInStreamPtr stream, void* buffer, size_t* size) {
      // Each request is capped at 2^30 bytes to fit File::Read's 32-bit count; a short read is
      // reported through *size, not as an error.
      const std::uint32_t want = *size > 0x40000000u ? 0x40000000u : static_cast<std::uint32_t>(*size);
      std::uint32_t got = 0;
      const bool ok = StreamOf<FileStream>(stream)->file.Read(buffer, want, &got);
      *size = got;
      return ok ? SZ_OK : SZ_ERROR_READ;
    }
    static SRes Seek(ISeekInStreamPtr stream, Int64* position, ESzSeek origin) {
      using From = platform::File::SeekFrom;
      const From from = origin == SZ_SEEK_SET ? From::kStart : origin == SZ_SEEK_CUR ? From::kCurrent : From::kEnd;
      std::int64_t result = 0;
      if (!StreamOf<FileStream>(stream)->file.Seek(*position, from, &result)) return SZ_ERROR_READ;
      *position = result;
      return SZ_OK;
    }
  };
  stream_.vt.Read = Calls::Read;
  stream_.vt.Seek = Calls::Seek;
  SzArEx_Init(&db_);
}

SevenZipArchive::~SevenZipArchive() { SzArEx_Free(&db_, &kSdkHeap); }

bool SevenZipArchive::OpenFile(const std::string& path) {
  stream_.file = platform::File::OpenForReading(path);
  return stream_.file.IsOpen();
}

bool SevenZipArchive::ReadDatabase() {
  lookBuffer_.resize(kLookBufferSize);
  LookToRead2_CreateVTable(&look_, 0);
  look_.buf = lookBuffer_.data();
  look_.bufSize = lookBuffer_.size();
  look_.realStream = &stream_.vt;
  LookToRead2_INIT(&look_);
  // The CRC table must be filled before SzArEx_Open and before CrcUpdate in Decode, so
  // ReadDatabase must run before any entry is decoded.
  CrcGenerateTable();
  return SzArEx_Open(&db_, &look_.vt, &kSdkHeap, &kSdkHeap) == SZ_OK;
}

bool SevenZipArchive::Name(std::uint32_t index, std::string* name) {
  // The first call, with no buffer, returns the length in UTF-16 units including the terminating
  // zero; units - 1 leaves that zero out of the conversion.
  const size_t units = SzArEx_GetFileNameUtf16(&db_, index, nullptr);
  if (units == 0) return false;
  if (nameBuffer_.size() < units) nameBuffer_.resize(units);
  SzArEx_GetFileNameUtf16(&db_, index, nameBuffer_.data());
  return platform::AnsiFromUtf16(nameBuffer_.data(), units - 1, name);
}

bool EntryReader::Prepare(SevenZipArchive& archive, std::uint32_t index) {
  const CSzArEx& db = archive.Database();
  const std::uint32_t block = db.FileToFolder[index];
  hasCrc_ = SzBitWithVals_Check(&db.CRCs, index);
  crc_ = hasCrc_ ? db.CRCs.Vals[index] : 0;
  // An entry without a block has no bytes (and, as in the SDK, nothing to
  // check).
  empty_ = block == static_cast<std::uint32_t>(-1);
  if (empty_) return true;
  const std::uint64_t blockSize = SzAr_GetFolderUnpackSize(&db.db, block);
  // The entry's offset inside the block's unpacked output. Example: the block's first file is at
  // 1000 and this entry at 1300, so start_ = 300.
  start_ = db.UnpackPositions[index] - db.UnpackPositions[db.FolderToFile[block]];
  size_ = archive.EntrySize(index);
  // The check is written so that start_ + size_ cannot overflow; an entry that reaches past its
  // block is refused.
  if (start_ > blockSize || size_ > blockSize - start_) return false;
  endsBlock_ = start_ + size_ == blockSize;
  hasBlockCrc_ = SzBitWithVals_Check(&db.db.FolderCRCs, block);
  blockCrc_ = hasBlockCrc_ ? db.db.FolderCRCs.Vals[block] : 0;
  return block_.Open(db, block, archive.File(), start_ + size_);
}

EntryDecodeResult EntryReader::Decode(EntrySink& sink) {
  if (empty_) return EntryDecodeResult::kDone;
  ByteSource& source = block_.Output();
  // The block's CRC covers the dropped bytes too; it is worked out only when
  // it will be checked, and only once when the entry is the whole block.
  const bool checkBlock = endsBlock_ && hasBlockCrc_;
  // When the entry both starts and ends its block, its own running CRC is also the block's, so no
  // second CRC is computed.
  const bool blockIsEntry = start_ == 0;
  std::uint32_t blockCrc = CRC_INIT_VAL;
  std::uint32_t crc = CRC_INIT_VAL;
  std::uint64_t skip = start_;
  std::uint64_t want = size_;
  while (skip > 0 || want > 0) {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    // A block that ends before its declared size is damaged.
    if (!source.Look(&data, &size) || size == 0) return EntryDecodeResult::kDecodeFailed;
    // Each piece splits into dropped bytes, then kept ones. Example: with skip 300 and 256-byte
    // pieces, the first piece drops 256; the second drops 44 and keeps up to 212.
    const std::size_t dropped = skip < size ? static_cast<std::size_t>(skip) : size;
    const std::size_t kept = want < size - dropped ? static_cast<std::size_t>(want) : size - dropped;
    if (checkBlock && !blockIsEntry) blockCrc = CrcUpdate(blockCrc, data, dropped + kept);
    crc = CrcUpdate(crc, data + dropped, kept);
    if (kept > 0 && !sink.Write(data + dropped, kept)) return EntryDecodeResult::kSinkFailed;
    source.Skip(dropped + kept);
    skip -= dropped;
    want -= kept;
  }
  if (endsBlock_) {
    // The coders' own end checks: all packed data used, end marks in place.
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    // After the last byte of a block-ending entry, the source must give an empty piece; any
    // further byte means the block is longer than declared.
    if (!source.Look(&data, &size) || size != 0) return EntryDecodeResult::kDecodeFailed;
    if (checkBlock && CRC_GET_DIGEST(blockIsEntry ? crc : blockCrc) != blockCrc_) {
      return EntryDecodeResult::kDecodeFailed;
    }
  }
  if (hasCrc_ && CRC_GET_DIGEST(crc) != crc_) return EntryDecodeResult::kDecodeFailed;
  return EntryDecodeResult::kDone;
}

}  // namespace integrity
