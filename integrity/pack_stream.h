#pragma once

#include <cstddef>
#include <cstdint>

#include "integrity/byte_source.h"
#include "integrity/stage_buffer.h"
#include "platform/file.h"
#include "platform/lock.h"

namespace integrity {

// Inside integrity/ only. A packed stream: a byte range of the archive file,
// read in pieces. Several of them share the file (BCJ2 reads four, one of
// them on the decoding-ahead thread), so each read seeks first, under the
// file's lock.
class PackStream final : public ByteSource {
 public:
  PackStream(platform::File* file, platform::Lock* lock, std::uint64_t offset, std::uint64_t size)
      : file_(file), lock_(lock), offset_(offset), left_(size) {}

  bool Allocate();

  // The bytes of the range not yet skipped.
  std::uint64_t Remaining() const { return left_ + (fill_ - read_); }

  bool Look(const Byte** data, std::size_t* size) override;
  void Skip(std::size_t count) override { read_ += count; }

 private:
  bool Read();

  platform::File* file_;
  platform::Lock* lock_;
  std::uint64_t offset_;
  std::uint64_t left_;
  std::size_t capacity_ = 0;
  Buffer buffer_;
  std::size_t read_ = 0;
  std::size_t fill_ = 0;
};

}  // namespace integrity
