#pragma once

#include <string>

namespace update {

// The starter's own files beside the installation, which no manifest may
// list: the installed version, the record of the newest signed manifest
// taken, and an old file kept while its replacement goes in.
extern const char kVersionFileName[];
extern const char kFloorFileName[];
extern const char kReplacedFileName[];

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

// True when a version key can name a directory of its own under "updates":
// a safe path without any separator and not "." or "..".
bool IsSafeVersionKey(const std::string& key);

}  // namespace update
