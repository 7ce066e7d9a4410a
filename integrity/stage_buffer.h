#pragma once

#include <7zTypes.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

// Inside integrity/ only: the pieces the decoding stages hand on and the
// buffers they hold them in.
namespace integrity {

// The size of the pieces the stages hand on: small enough to stay in the
// CPU's caches between decoding and writing, large enough that the calls
// per piece cost nothing. A multiple of 16, the widest filter alignment, and
// of 4, BCJ2's unit for call and jump addresses.
inline constexpr std::size_t kPiece = std::size_t{1} << 18;

// Where an empty piece points: the SDK's decoders do arithmetic on their
// input pointers even when there is nothing to read.
inline constexpr Byte kNoBytes[1] = {0};

struct FreeDeleter {
  void operator()(Byte* bytes) const { std::free(bytes); }
};
using Buffer = std::unique_ptr<Byte, FreeDeleter>;

// Empty for 0 bytes, more than the address space holds, or missing memory.
inline Buffer AllocateBuffer(std::uint64_t size) {
  if (size == 0 || size > std::numeric_limits<std::size_t>::max()) return Buffer();
  return Buffer(static_cast<Byte*>(std::malloc(static_cast<std::size_t>(size))));
}

}  // namespace integrity
