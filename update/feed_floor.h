#pragma once

#include <string>

namespace update {

// The newest signed manifest a starter with a key has accepted, kept in
// kFloorFileName beside "version" as the version, a line end and the
// signing time. Unlike "version" it is never deleted, so a run that failed
// half way cannot open the door to an older, validly signed release.
struct FeedFloor {
  std::string version;
  // "YYYYMMDD-hhmmss" in UTC, as the publisher writes "signed"; empty for a
  // manifest signed without one.
  std::string signedAt;

  // A manifest of `otherVersion` signed at `otherSignedAt` is older than
  // this record: an older version, or the same version signed earlier.
  bool Above(const std::string& otherVersion, const std::string& otherSignedAt) const;
};

// The record in the installation directory; false when there is none.
bool ReadFeedFloor(FeedFloor* floor);

// Raises the record to `floor` and flushes it to the disk; a record that is
// already as new or newer stays. False when it could not be written.
[[nodiscard]] bool RaiseFeedFloor(const FeedFloor& floor);

// "YYYYMMDD-hhmmss": eight digits, a dash, six digits.
bool IsSigningTime(const std::string& text);

}  // namespace update
