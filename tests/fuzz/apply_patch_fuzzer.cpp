// libFuzzer target for ApplyPatch. Input: a 4-byte little-endian length L,
// then L bytes of old file, then the patch.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "integrity/binary_patch.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::size_t oldSize = static_cast<std::size_t>(data[0]) | static_cast<std::size_t>(data[1]) << 8 |
                        static_cast<std::size_t>(data[2]) << 16 | static_cast<std::size_t>(data[3]) << 24;
  data += 4;
  size -= 4;
  if (oldSize > size) oldSize = size;
  const std::string target = fuzz::WriteFile("target", data, oldSize);
  const std::string patch = fuzz::WriteFile("patch", data + oldSize, size - oldSize);
  static_cast<void>(integrity::ApplyPatch(target, patch));  // only what it does on the way counts
  std::remove(target.c_str());
  std::remove(patch.c_str());
  return 0;
}
