// libFuzzer target for ApplyPatch's control logic: the fuzzer works on the
// decompressed blocks, which are compressed here, so that mutations reach the
// triples instead of dying in bzip2's checks. Input: 4-byte little-endian
// lengths of the old file, the control block and the diff block, the 8-byte
// new-size field, then the old file, the control, diff and extra blocks.
#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "integrity/binary_patch.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::string Bzip2(const std::uint8_t* data, std::size_t size) {
  std::vector<char> out(size + size / 100 + 700);
  unsigned int length = static_cast<unsigned int>(out.size());
  if (BZ2_bzBuffToBuffCompress(out.data(), &length, reinterpret_cast<char*>(const_cast<std::uint8_t*>(data)),
                               static_cast<unsigned int>(size), 1, 0, 0) != BZ_OK) {
    return std::string();
  }
  return std::string(out.data(), length);
}

std::string Int8(std::uint64_t value) {
  std::string bytes(8, '\0');
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 20) return 0;
  std::size_t lengths[3] = {Le32(data), Le32(data + 4), Le32(data + 8)};
  const std::string newSize(reinterpret_cast<const char*>(data + 12), 8);
  data += 20;
  size -= 20;
  const std::uint8_t* parts[4];
  for (int i = 0; i < 3; ++i) {
    if (lengths[i] > size) lengths[i] = size;
    parts[i] = data;
    data += lengths[i];
    size -= lengths[i];
  }
  const std::string control = Bzip2(parts[1], lengths[1]);
  const std::string diff = Bzip2(parts[2], lengths[2]);
  const std::string extra = Bzip2(data, size);
  const std::string patch =
      "BSDIFF40" + Int8(control.size()) + Int8(diff.size()) + newSize + control + diff + extra;
  const std::string target = fuzz::WriteFile("target", parts[0], lengths[0]);
  const std::string patchPath =
      fuzz::WriteFile("patch", reinterpret_cast<const std::uint8_t*>(patch.data()), patch.size());
  static_cast<void>(integrity::ApplyPatch(target, patchPath));  // only what it does on the way counts
  std::remove(target.c_str());
  std::remove(patchPath.c_str());
  return 0;
}
