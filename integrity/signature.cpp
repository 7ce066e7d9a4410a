/*
 * Checks detached Ed25519 signatures with libsodium after decoding the signature and the public
 * key from hexadecimal text.
 */
#include "integrity/signature.h"

#include <sodium.h>

#include <vector>

namespace integrity {

bool BytesFromHex(const std::string& text, std::size_t length, std::string* bytes) {
  const auto first = text.find_first_not_of(" \t\r\n");
  const auto last = text.find_last_not_of(" \t\r\n");
  // Text that is all blank fails at once. Otherwise the trimmed text must hold exactly two digits
  // per byte; for example, length 32 needs 64 digits between the blanks.
  if (first == std::string::npos || last + 1 - first != 2 * length) return false;
  std::vector<unsigned char> out(length);
  std::size_t got = 0;
  // A non-hex character among the digits fails either the return-value check or the byte-count
  // check.
  if (sodium_hex2bin(out.data(), out.size(), text.data() + first, 2 * length, nullptr, &got, nullptr) != 0 ||
      got != length)
    return false;
  bytes->assign(reinterpret_cast<const char*>(out.data()), length);
  return true;
}

bool VerifySignature(const std::string& bytes, const std::string& signature, const std::string& publicKey) {
  std::string sig, key;
  // sodium_init must succeed before any other libsodium call is made.
  if (sodium_init() < 0 || !BytesFromHex(signature, crypto_sign_BYTES, &sig) ||
      !BytesFromHex(publicKey, crypto_sign_PUBLICKEYBYTES, &key))
    return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                     reinterpret_cast<const unsigned char*>(key.data())) == 0;
}

}  // namespace integrity
