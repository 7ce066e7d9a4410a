#pragma once

#include <7z.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "integrity/byte_source.h"
#include "platform/file.h"
#include "platform/lock.h"

namespace integrity {

// Inside integrity/ only. Sets up the decoders of block `blockIndex` of `db`
// for the chains BlockStream decodes, their packed streams read from `file`
// under `fileLock`: appends the stages to `stages` in the order they read
// each other and returns the last, whose output is the block's. The decoders
// may run ahead of the caller's reading, but not past `needed` bytes (unless
// that is the whole block). Null for a chain it does not decode, sizes that
// contradict each other, or missing memory; `stages` may then hold some.
[[nodiscard]] ByteSource* SetUpCoderChain(const CSzArEx& db, std::uint32_t blockIndex, platform::File* file,
                                          platform::Lock* fileLock, std::uint64_t needed,
                                          std::vector<std::unique_ptr<ByteSource>>* stages);

}  // namespace integrity
