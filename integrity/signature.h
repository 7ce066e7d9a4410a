#pragma once

#include <cstddef>
#include <string>

namespace integrity {

// True when `signature` (128 hexadecimal digits, white space around them
// allowed) is the detached Ed25519 signature of exactly `bytes` by the key
// `publicKey` (64 hexadecimal digits).
bool VerifySignature(const std::string& bytes, const std::string& signature, const std::string& publicKey);

// `length` bytes from their hexadecimal text (white space around it allowed);
// false unless the text is exactly that.
bool BytesFromHex(const std::string& text, std::size_t length, std::string* bytes);

}  // namespace integrity
