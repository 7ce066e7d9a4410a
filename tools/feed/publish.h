#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace feed {

struct PublishOptions {
  std::filesystem::path releases;
  std::filesystem::path out;
  std::string link;
  std::string sharedArchive;  // one archive of this name for all files; empty: one per file
  std::vector<std::string> remove;
  std::vector<std::string> run;
  std::string prev;
  std::string time;  // YYYYMMDD-hhmmss, already resolved
  bool replaceOut = false;
  // No patch for a file whose old or new content is larger: bsdiff needs
  // about 17 times the size in memory and a second per megabyte.
  std::uint64_t maxPatchSize = 512ull << 20;
  unsigned jobs = 0;  // bsdiff runs at once; 0: one per core
  // A key file of tovrel-feed keygen: every file object gets "sha256", and
  // updates.json.sig holds the manifest's signature. Empty: unsigned.
  std::filesystem::path signKey;
  std::string expires;  // YYYYMMDD-hhmmss in UTC, already resolved; empty: never
  std::string signedAt;  // YYYYMMDD-hhmmss in UTC, written as "signed" with signKey
};

// Writes the feed: OUT/updates.json and, under OUT/<version>/, every file the
// manifest names. Prints a summary. Returns the exit code (0 success).
int Publish(const PublishOptions& options);

}  // namespace feed
