#pragma once

#include <string>

namespace update {

// The starter's own names in the installation directory, which no manifest
// may list: the installed version, the record of the newest signed manifest
// taken, an old file kept while its replacement goes in, and the working
// directory where a run prepares files. Defined here alone, for the engine,
// the starter and the tools.
inline constexpr char kVersionFileName[] = "version";
inline constexpr char kFloorFileName[] = "version.floor";
inline constexpr char kReplacedFileName[] = "~.tmp";
inline constexpr char kWorkDirName[] = "updates";

// The starter's own program file, a file of the release like any other but
// updated before any other.
inline constexpr char kSelfFileName[] = "tovrel.exe";

// The part after the last "/"; without "/", after the last "\"; otherwise
// the whole text. Turns download URLs and paths into file names.
std::string BaseName(const std::string& text);

// True when a path from the manifest stays inside the installation
// directory: relative, no drive letter or other ":", no ".." component and
// no control characters.
bool IsSafeInstallPath(const std::string& path);

// True when an installation path is not one a manifest may list: a name
// Windows would take for another (a component ending in a dot or a space,
// which Windows drops), or one of the starter's own files above, or anything
// under its working directory `workDir`. Letter case aside.
bool IsReservedInstallPath(const std::string& path, const std::string& workDir);

// True when a version key can name a directory of its own in the working
// directory: a safe path without any separator and not "." or "..".
bool IsSafeVersionKey(const std::string& key);

}  // namespace update
