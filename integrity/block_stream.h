#pragma once

#include <7z.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "integrity/byte_source.h"
#include "integrity/sdk_heap.h"
#include "platform/file.h"
#include "platform/lock.h"

namespace integrity {

// One block (folder) of a 7z archive decoded from its start as a stream,
// through windows of fixed size: the dictionary for LZMA and LZMA2, pieces of
// 256 KiB and two batches of 2 MiB for decoding ahead on a second thread,
// whatever the block's size. The coder chains
// are those of the SDK's whole-block decoder: Copy, LZMA or LZMA2 alone, with
// one branch filter or Delta after it, or the four-stream BCJ2 chain.
class BlockStream {
 public:
  BlockStream();
  BlockStream(const BlockStream&) = delete;
  BlockStream& operator=(const BlockStream&) = delete;
  ~BlockStream();

  // Checks block `blockIndex` of `db` and sets up its decoders, reading the
  // packed streams from `file` (the archive the database came from). The
  // caller reads `needed` bytes of the block's output: the decoders may run
  // ahead of the reading, but not past that (unless it is the whole block).
  // False for a chain it does not decode, sizes that contradict each other,
  // or missing memory.
  bool Open(const CSzArEx& db, std::uint32_t blockIndex, platform::File* file, std::uint64_t needed);

  // The block's decoded bytes; its end comes after the last coder's checks.
  ByteSource& Output() { return *output_; }

 private:
  platform::Lock fileLock_;
  std::vector<std::unique_ptr<ByteSource>> stages_;
  ByteSource* output_ = nullptr;
};

}  // namespace integrity
