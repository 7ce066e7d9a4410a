#include "integrity/block_stream.h"

#include "integrity/coder_chain.h"

namespace integrity {

BlockStream::BlockStream() = default;

// A stage reads the ones added before it, so they go in the other order
// (after a decoding-ahead thread has been joined).
BlockStream::~BlockStream() {
  while (!stages_.empty()) stages_.pop_back();
}

bool BlockStream::Open(const CSzArEx& db, std::uint32_t blockIndex, platform::File* file, std::uint64_t needed) {
  output_ = SetUpCoderChain(db, blockIndex, file, &fileLock_, needed, &stages_);
  return output_ != nullptr;
}

}  // namespace integrity
