#pragma once

#include <string>

namespace platform {

// Flushes the folder holding `path` to the disk, so that a name just made or
// moved there survives a power cut (what a move written through gives on
// Windows). False when the folder cannot be opened or flushed.
bool SyncDirectoryOf(const std::string& path);

}  // namespace platform
