/*
 * Parses version text into three signed numbers and orders them: Parse splits the text at up to
 * two dots and reads each piece, and OlderThan compares the results field by field.
 */
#include "update/version_number.h"

#include <cstdlib>

namespace update {
namespace {

// atoi of a piece of text; atoi's overflow is undefined, so out-of-range
// values saturate as strtol's do.
std::int32_t Number(const std::string& piece) {
  // A value beyond the int32 range, such as 99999999999, is clamped to INT32_MAX.
  const long value = std::strtol(piece.c_str(), nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

}  // namespace

VersionNumber VersionNumber::Parse(const std::string& text) {
  VersionNumber v;
  const std::string::size_type firstDot = text.find('.');
  std::string::size_type restStart = 0;
  // Without a dot the whole text becomes minor, so "5" gives (0, 5, 0).
  if (firstDot != std::string::npos) {
    v.major = Number(text.substr(0, firstDot));
    restStart = firstDot + 1;
  }
  // Text ending at its first dot, like "2.", keeps minor and patch at 0.
  if (restStart >= text.size()) return v;
  const std::string::size_type nextDot = text.find('.', restStart);
  if (nextDot == std::string::npos) {
    v.minor = Number(text.substr(restStart));
    return v;
  }
  v.minor = Number(text.substr(restStart, nextDot - restStart));
  if (nextDot + 1 >= text.size()) return v;
  v.patch = Number(text.substr(nextDot + 1));
  return v;
}

bool VersionNumber::OlderThan(const VersionNumber& other) const {
  // Major decides first: (2, 9, 0) is older than (3, 0, 0).
  if (major != other.major) return major < other.major;
  if (minor != other.minor) return minor < other.minor;
  return patch < other.patch;
}

}  // namespace update
