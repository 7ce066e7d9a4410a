#pragma once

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
};

// Writes the feed: OUT/updates.json and, under OUT/<version>/, every file the
// manifest names. Prints a summary. Returns the exit code (0 success).
int Publish(const PublishOptions& options);

}  // namespace feed
