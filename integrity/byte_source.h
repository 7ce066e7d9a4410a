#pragma once

#include <cstddef>

namespace integrity {

// One stage of a coder chain: its output comes in pieces, each valid until it
// has been skipped.
class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Points at the next unread bytes, decoding more once all earlier ones are
  // skipped. `*size` is 0 at the stream's end, which is reported only after
  // the stream's own end checks passed. False on a data or read error.
  virtual bool Look(const unsigned char** data, std::size_t* size) = 0;

  // Marks `count` bytes of the last Look as read.
  virtual void Skip(std::size_t count) = 0;
};

}  // namespace integrity
