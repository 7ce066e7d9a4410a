/*
 * Serves one byte range of the archive file through a buffer of at most kPiece bytes, which
 * Allocate sizes before any Look. Look hands out the unread part and refills it only once it is
 * drained. Read seeks to offset_ under the shared lock every time, then moves offset_ forward and
 * shrinks left_ by the bytes it got.
 */
#include "integrity/pack_stream.h"

#include <limits>

namespace integrity {

bool PackStream::Allocate() {
  capacity_ = left_ < kPiece ? static_cast<std::size_t>(left_) : kPiece;
  if (capacity_ == 0) return true;
  buffer_ = AllocateBuffer(capacity_);
  return buffer_ != nullptr;
}

bool PackStream::Look(const Byte** data, std::size_t* size) {
  // A drained buffer resets both cursors; with nothing left in the range, Look still succeeds with
  // an empty piece.
  if (read_ == fill_) {
    read_ = fill_ = 0;
    if (left_ > 0 && !Read()) return false;
  }
  *data = buffer_ ? buffer_.get() + read_ : kNoBytes;
  *size = fill_ - read_;
  return true;
}

bool PackStream::Read() {
  const std::size_t want = left_ < capacity_ ? static_cast<std::size_t>(left_) : capacity_;
  platform::LockHold hold(*lock_);
  std::int64_t at = 0;
  if (offset_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
      !file_->Seek(static_cast<std::int64_t>(offset_), platform::File::SeekFrom::kStart, &at)) {
    return false;
  }
  while (fill_ < want) {
    std::uint32_t got = 0;
    if (!file_->Read(buffer_.get() + fill_, static_cast<std::uint32_t>(want - fill_), &got)) return false;
    if (got == 0) break;
    fill_ += got;
  }
  offset_ += fill_;
  left_ -= fill_;
  // The archive ends inside the stream.
  return fill_ > 0;
}

}  // namespace integrity
