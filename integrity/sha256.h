#pragma once

#include <cstdint>
#include <string>

#include <sodium.h>

namespace integrity {

// FIPS 180-4 SHA-256 (libsodium's). One context hashes one input at a time;
// FinishText leaves it ready for the next.
class Sha256Context {
 public:
  Sha256Context() { crypto_hash_sha256_init(&state_); }

  void Update(const void* data, std::uint32_t length);

  // Replaces `text` with the 64 lowercase hexadecimal digits of the digest
  // and starts the context afresh.
  void FinishText(std::string& text);

 private:
  crypto_hash_sha256_state state_;
};

}  // namespace integrity
