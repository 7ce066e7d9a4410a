#pragma once

#include <filesystem>
#include <string>

// Ed25519 keys and detached signatures for signed feeds (libsodium). Keys and
// signatures are written as lowercase hexadecimal text.
namespace feed {

// Writes a new secret key to `path` (readable by its owner only; an existing
// file is never replaced) and gives the public key, 64 hexadecimal digits.
bool MakeKeyFile(const std::filesystem::path& path, std::string* publicKey, std::string* error);

// Reads a secret key written by MakeKeyFile: its 64 bytes.
bool LoadKeyFile(const std::filesystem::path& path, std::string* secretKey, std::string* error);

// The detached signature of `bytes`: 128 hexadecimal digits.
std::string Sign(const std::string& bytes, const std::string& secretKey);

}  // namespace feed
