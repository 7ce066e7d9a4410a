#include "integrity/binary_patch.h"

#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "platform/c_file.h"
#include "platform/file.h"

namespace integrity {
namespace {

constexpr long kHeaderSize = 32;
constexpr char kMagic[8] = {'B', 'S', 'D', 'I', 'F', 'F', '4', '0'};
// The new file is written under this name beside the target and then moved
// over it.
constexpr char kPendingSuffix[] = ".~patch";

// The patch's 8-byte sign-and-magnitude integers, read as 32-bit values: the
// magnitude comes from bytes 0-3 (little-endian), bit 7 of byte 7 is the sign,
// and bytes 4-6 are ignored. A magnitude of 2^31 or more reads as negative.
std::int32_t DecodeInt(const unsigned char* bytes) {
  std::uint32_t value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                        static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  if ((bytes[7] & 0x80) != 0) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

// One of the patch's three bzip2 streams, read through its own handle on the
// patch file.
class BlockReader {
 public:
  BlockReader() = default;
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;
  ~BlockReader() { CloseStream(); }

  bool Open(const std::string& patchPath, long offset) {
    file_ = platform::CFile::OpenForReading(patchPath);
    if (!file_.IsOpen() || std::fseek(file_.Get(), offset, SEEK_SET) != 0) return false;
    stream_ = BZ2_bzReadOpen(&error_, file_.Get(), 0, 0, nullptr, 0);
    return stream_ != nullptr && error_ == BZ_OK;
  }

  // Reads exactly `size` bytes; a stream that ends early or is damaged fails.
  bool Read(unsigned char* data, std::int32_t size) {
    if (size == 0) return true;
    const int got = BZ2_bzRead(&error_, stream_, data, size);
    return got == size && (error_ == BZ_OK || error_ == BZ_STREAM_END);
  }

  // Ends the bzip2 reader (its result says nothing about the data), then
  // closes the file and reports that close.
  bool Close() {
    CloseStream();
    return file_.Close();
  }

 private:
  void CloseStream() {
    if (stream_ == nullptr) return;
    int ignored = BZ_OK;
    BZ2_bzReadClose(&ignored, stream_);
    stream_ = nullptr;
  }

  platform::CFile file_;
  BZFILE* stream_ = nullptr;
  int error_ = BZ_OK;
};

using Bytes = std::unique_ptr<unsigned char[]>;

// Reads the whole file (one byte more is allocated, so an empty file still
// has a buffer). Sizes are limited to what a signed 32-bit position holds.
bool ReadOldFile(const std::string& path, Bytes* data, std::int64_t* size) {
  platform::CFile file = platform::CFile::OpenForReading(path);
  if (!file.IsOpen() || std::fseek(file.Get(), 0, SEEK_END) != 0) return false;
  const long length = std::ftell(file.Get());
  if (length < 0 || static_cast<unsigned long>(length) > static_cast<unsigned long>(INT32_MAX)) return false;
  data->reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(length) + 1]);
  if (!*data || std::fseek(file.Get(), 0, SEEK_SET) != 0 || std::ftell(file.Get()) != 0) return false;
  std::size_t done = 0;
  while (done < static_cast<std::size_t>(length)) {
    const std::size_t got = std::fread(data->get() + done, 1, static_cast<std::size_t>(length) - done, file.Get());
    if (got == 0) return false;
    done += got;
  }
  *size = length;
  return file.Close();
}

// The new file, built in order beside the target: its bytes are produced
// front to back and never revisited, so they go to disk in blocks instead of
// being held whole. Only a complete, closed file is moved over the target;
// anything else is deleted when this object goes.
class PendingFile {
 public:
  explicit PendingFile(std::string targetPath) : target_(std::move(targetPath)), path_(target_ + kPendingSuffix) {}
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() {
    if (!file_.IsOpen()) return;
    file_.Close();
    platform::RemoveFile(path_);
  }

  bool Create(std::size_t totalSize) {
    capacity_ = totalSize < kBlockSize ? totalSize + 1 : kBlockSize;
    buffer_.reset(new (std::nothrow) unsigned char[capacity_]);
    if (!buffer_) return false;
    file_ = platform::CFile::CreateForWriting(path_);
    return file_.IsOpen();
  }

  // Free room at the end of the block; never empty.
  unsigned char* Room(std::size_t* room) {
    *room = capacity_ - used_;
    return buffer_.get() + used_;
  }

  // Takes `count` bytes just put into the room.
  bool Add(std::size_t count) {
    used_ += count;
    return used_ < capacity_ || Flush();
  }

  // Writes the rest, closes the file and moves it over the target.
  bool Commit() {
    if (!Flush()) return false;
    const bool closed = file_.Close();
    if (closed && platform::MoveFileReplacing(path_, target_)) return true;
    platform::RemoveFile(path_);
    return false;
  }

 private:
  static constexpr std::size_t kBlockSize = 1 << 20;

  bool Flush() {
    const bool written = std::fwrite(buffer_.get(), 1, used_, file_.Get()) == used_;
    used_ = 0;
    return written;
  }

  std::string target_;
  std::string path_;
  platform::CFile file_;
  Bytes buffer_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

// Reads `count` bytes of one block into the new file, in pieces as room
// allows; `eachPiece(bytes, offset, length)` may change a piece before it is
// taken (offset counts from the first byte of this read).
template <class Change>
bool CopyBlock(BlockReader& block, std::int32_t count, PendingFile& out, Change eachPiece) {
  std::int64_t done = 0;
  while (done < count) {
    std::size_t room = 0;
    unsigned char* piece = out.Room(&room);
    const std::int64_t length = std::min<std::int64_t>(count - done, static_cast<std::int64_t>(room));
    if (!block.Read(piece, static_cast<std::int32_t>(length))) return false;
    eachPiece(piece, done, length);
    if (!out.Add(static_cast<std::size_t>(length))) return false;
    done += length;
  }
  return true;
}

}  // namespace

bool ApplyPatch(const std::string& targetPath, const std::string& patchPath) {
  unsigned char header[kHeaderSize];
  std::int32_t controlLength = 0;
  std::int32_t diffLength = 0;
  std::int32_t newSize = 0;
  {
    platform::CFile patch = platform::CFile::OpenForReading(patchPath);
    if (!patch.IsOpen() || std::fread(header, 1, sizeof header, patch.Get()) != sizeof header) return false;
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return false;
    controlLength = DecodeInt(header + 8);
    diffLength = DecodeInt(header + 16);
    newSize = DecodeInt(header + 24);
    if (controlLength < 0 || diffLength < 0 || newSize < 0) return false;
    if (!patch.Close()) return false;
  }

  // Block offsets are absolute file positions; the C runtime seeks with a
  // long, which is 32-bit in the Windows build.
  const std::int64_t diffStart = kHeaderSize + static_cast<std::int64_t>(controlLength);
  const std::int64_t extraStart = diffStart + diffLength;
  if (extraStart > LONG_MAX) return false;
  BlockReader control;
  BlockReader diff;
  BlockReader extra;
  if (!control.Open(patchPath, kHeaderSize) || !diff.Open(patchPath, static_cast<long>(diffStart)) ||
      !extra.Open(patchPath, static_cast<long>(extraStart))) {
    return false;
  }

  Bytes old;
  std::int64_t oldSize = 0;
  if (!ReadOldFile(targetPath, &old, &oldSize)) return false;

  PendingFile created(targetPath);
  if (!created.Create(static_cast<std::size_t>(newSize))) return false;

  // Positions are kept in 64 bits so that no sequence of offsets can
  // overflow; the old position may wander outside the old file, where it
  // simply contributes nothing.
  std::int64_t newPos = 0;
  std::int64_t oldPos = 0;
  while (newPos < newSize) {
    unsigned char triple[24];
    if (!control.Read(triple, 8) || !control.Read(triple + 8, 8) || !control.Read(triple + 16, 8)) return false;
    const std::int32_t x = DecodeInt(triple);
    const std::int32_t y = DecodeInt(triple + 8);
    const std::int32_t z = DecodeInt(triple + 16);

    if (x < 0 || x > newSize - newPos) return false;
    // Only the part of the piece whose old counterpart lies inside the old
    // file adds old bytes; the rest keeps the diff bytes as they are.
    const auto addOld = [&](unsigned char* piece, std::int64_t offset, std::int64_t length) {
      const std::int64_t at = oldPos + offset;
      const std::int64_t first = at < 0 ? (-at < length ? -at : length) : 0;
      const std::int64_t end = oldSize - at < length ? oldSize - at : length;
      for (std::int64_t i = first; i < end; ++i) piece[i] = static_cast<unsigned char>(piece[i] + old[at + i]);
    };
    if (!CopyBlock(diff, x, created, addOld)) return false;
    newPos += x;
    oldPos += x;

    if (y < 0 || y > newSize - newPos) return false;
    if (!CopyBlock(extra, y, created, [](unsigned char*, std::int64_t, std::int64_t) {})) return false;
    newPos += y;
    oldPos += z;
  }
  old.reset();

  const bool closed = control.Close();
  if (!(diff.Close() && extra.Close() && closed)) return false;
  return created.Commit();
}

}  // namespace integrity
