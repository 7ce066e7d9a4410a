/*
 * Wraps libsodium's SHA-256 state. FinishText writes the 32-byte digest as 64 lowercase hex
 * digits, high nibble first, then resets the state so the same context can hash the next input.
 */
#include "integrity/sha256.h"

namespace integrity {

void Sha256Context::Update(const void* data, std::uint32_t length) {
  if (length != 0) crypto_hash_sha256_update(&state_, static_cast<const unsigned char*>(data), length);
}

void Sha256Context::FinishText(std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state_, digest);
  static const char kHex[] = "0123456789abcdef";
  text.clear();
  text.reserve(2 * sizeof digest);
  for (const unsigned char byte : digest) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0F]);
  }
  crypto_hash_sha256_init(&state_);
}

}  // namespace integrity
