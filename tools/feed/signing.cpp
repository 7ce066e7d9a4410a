/*
 * Creates, loads and uses Ed25519 signing keys through libsodium. MakeKeyFile makes a key pair,
 * stores the secret key as hexadecimal text in a new file readable by its owner only, and gives
 * back the public key as hexadecimal. LoadKeyFile turns such a file back into raw key bytes, and
 * Sign makes a hexadecimal detached signature with them. Sign does not start libsodium itself, so
 * it depends on a successful LoadKeyFile first.
 */
#include "tools/feed/signing.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "integrity/signature.h"

namespace feed {
namespace {

std::string Hex(const unsigned char* bytes, std::size_t length) {
  std::vector<char> text(2 * length + 1);
  sodium_bin2hex(text.data(), text.size(), bytes, length);
  // The extra byte holds the terminating NUL that sodium_bin2hex writes; the returned string
  // leaves it out.
  return std::string(text.data(), 2 * length);
}

bool Ready() { return sodium_init() >= 0; }

}  // namespace

bool MakeKeyFile(const std::filesystem::path& path, std::string* publicKey, std::string* error) {
  // The comma expression sets `error` and returns false in one statement, a pattern used
  // throughout this file.
  if (!Ready()) return *error = "libsodium cannot start", false;
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  const std::string text = Hex(sk, sizeof sk) + "\n";
  sodium_memzero(sk, sizeof sk);
  // O_EXCL: a key that signs a feed must never be overwritten by accident.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
  if (fd < 0) return *error = path.string() + " exists or cannot be created; a key file is never replaced", false;
  // A short write counts as failure just as an error does.
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (close(fd) != 0 || !written) return *error = "cannot write " + path.string(), false;
  *publicKey = Hex(pk, sizeof pk);
  return true;
}

bool LoadKeyFile(const std::filesystem::path& path, std::string* secretKey, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // `!in` catches a missing or unreadable file; the text must decode to exactly
  // crypto_sign_SECRETKEYBYTES bytes, 64.
  if (!in || !integrity::BytesFromHex(text.str(), crypto_sign_SECRETKEYBYTES, secretKey))
    return *error = path.string() + " is not a key file made by tovrel-feed keygen", false;
  // libsodium is started only once the key has parsed, so Sign may be called right after a true
  // return.
  return Ready() || (*error = "libsodium cannot start", false);
}

std::string Sign(const std::string& bytes, const std::string& secretKey) {
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       reinterpret_cast<const unsigned char*>(secretKey.data()));
  return Hex(signature, sizeof signature);
}

}  // namespace feed
