#pragma once

#include <cstdint>
#include <string>

namespace update {

// A version text read as three numbers: "2.1.7" is (2, 1, 7), "2.1" is
// (2, 1, 0), "2.1.7.4" is (2, 1, 7) and "5", without any dot, is (0, 5, 0).
// Each piece is read like the C runtime's atoi: leading blanks and a sign
// allowed, reading stops at the first non-digit, no digits give 0.
struct VersionNumber {
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int32_t patch = 0;

  static VersionNumber Parse(const std::string& text);

  bool SameVersion(const VersionNumber& other) const {
    return major == other.major && minor == other.minor && patch == other.patch;
  }
  // Compares major, then minor, then patch, as signed numbers.
  bool OlderThan(const VersionNumber& other) const;
};

}  // namespace update
