#pragma once

#include <cstdint>

namespace update {

// The bytes of one download that go to the progress line: each byte of the
// file counts once, when a transfer first holds it. A transfer that drops
// what it held (a refused resume, a whole answer to a Range request) starts
// again below what was counted, and those bytes do not count a second time,
// so the figure never goes back and never wraps round.
class DownloadProgress {
 public:
  // The bytes a transfer holds now; returns the bytes to add to the line.
  std::uint32_t Advance(std::uint32_t held) {
    if (held <= counted_) return 0;
    const std::uint32_t added = held - counted_;
    counted_ = held;
    return added;
  }

 private:
  std::uint32_t counted_ = 0;
};

}  // namespace update
