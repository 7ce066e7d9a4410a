#pragma once

#include <string>

namespace integrity {

// Applies a BSDIFF40 patch to the file at `targetPath`, which is both the old
// file and, on success, the new one. Both paths are in the ANSI code page.
// The old file is read whole into memory; the new file is built front to back
// in a file beside the target (the target's name plus ".~patch") and only a
// complete, closed result replaces the target, so on every failure (missing
// target, damaged or foreign patch, no memory, no room on disk) the target is
// left as it was and the partial file is removed. The result's content is not
// verified here.
[[nodiscard]] bool ApplyPatch(const std::string& targetPath, const std::string& patchPath);

}  // namespace integrity
