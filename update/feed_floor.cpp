#include "update/feed_floor.h"

#include <cstdint>

#include "platform/file_system.h"
#include "update/manifest_paths.h"
#include "update/version_number.h"

namespace update {
namespace {

// Far more than a version and a time: a longer file is not ours.
constexpr std::uint32_t kFloorFileMaxBytes = 4096;

}  // namespace

bool FeedFloor::Above(const std::string& otherVersion, const std::string& otherSignedAt) const {
  const VersionNumber mine = VersionNumber::Parse(version);
  const VersionNumber other = VersionNumber::Parse(otherVersion);
  if (other.OlderThan(mine)) return true;
  // Times of one form sort as they run.
  return other.SameVersion(mine) && otherSignedAt < signedAt;
}

bool ReadFeedFloor(FeedFloor* floor) {
  std::string bytes;
  if (!platform::ReadFilePrefix(kFloorFileName, kFloorFileMaxBytes, &bytes)) return false;
  const std::string::size_type end = bytes.find('\n');
  floor->version = bytes.substr(0, end);
  floor->signedAt = end == std::string::npos ? std::string() : bytes.substr(end + 1);
  return true;
}

bool RaiseFeedFloor(const FeedFloor& floor) {
  // Never lowered; a record as new as this one is not written again.
  FeedFloor current;
  if (ReadFeedFloor(&current) && !floor.Above(current.version, current.signedAt)) return true;
  return platform::WriteWholeFile(kFloorFileName, floor.version + '\n' + floor.signedAt);
}

bool IsSigningTime(const std::string& text) {
  if (text.size() != 15 || text[8] != '-') return false;
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    if (i != 8 && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

}  // namespace update
