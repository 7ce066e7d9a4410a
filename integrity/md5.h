#pragma once

#include <cstdint>
#include <string>

namespace integrity {

// RFC 1321 MD5. One context hashes one input at a time; FinishText leaves it
// ready for the next.
class Md5Context {
 public:
  Md5Context() { Init(); }

  void Init();

  // Hashes `length` more bytes; a length of zero or less does nothing.
  void Update(const void* data, std::int32_t length);

  // Pads, and writes the 16 digest bytes (A, B, C, D, each little-endian).
  void Finish(std::uint8_t digest[16]);

  // Finishes, replaces `text` with the 32 lowercase hexadecimal digits of the
  // digest, and starts the context afresh.
  void FinishText(std::string& text);

 private:
  std::uint32_t count_[2];  // bits hashed so far: low half, high half
  std::uint32_t state_[4];  // A, B, C, D
  std::uint8_t buffer_[64];
};

}  // namespace integrity
