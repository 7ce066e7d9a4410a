#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "integrity/file_info.h"
#include "update/version_number.h"

namespace feed {

struct ReleaseFile {
  std::filesystem::path source;  // where the file lies in the release tree
  integrity::FileInfoRef info;   // its size and MD5
};

// One version's complete installation tree.
struct Release {
  std::string version;
  update::VersionNumber number;
  std::filesystem::path dir;
  // Installation path ("bin/app.dll", "/" between directories) to the file.
  std::map<std::string, ReleaseFile> files;
};

// Why an installation path could not be used safely by the starter, or empty
// when it can: it must be relative, without drive letters, "..", backslashes,
// characters the Windows file system refuses or names it reserves, and only
// printable ASCII (the starter reads it as bytes in the ANSI code page).
std::string PathProblem(const std::string& path);

// Why a version name is unusable, or empty: it must be a plain dotted number
// such as 1.2.0, each part fitting a signed 32-bit number.
std::string VersionProblem(const std::string& version);

// Told before each file is measured: how many were measured before it, how
// many there are in all releases, and the file as "VERSION/PATH".
using MeasureObserver = std::function<void(std::size_t done, std::size_t total, const std::string& file)>;

// Reads every sub-directory of `root` as a release, oldest first by version
// number. Every tree is walked and checked before any file is read, so a
// refusal comes at once. False with `error` set when anything could not be
// used safely.
bool LoadReleases(const std::filesystem::path& root, std::vector<Release>* releases, std::string* error,
                  const MeasureObserver& observer = {}, integrity::Digests digests = integrity::Digests::kMd5);

}  // namespace feed
