#include <cstdio>

#include "integrity/binary_patch.h"
#include "tools/commands.h"

namespace tools {

// patch TARGET PATCH: applies a BSDIFF40 patch to TARGET in place, as the
// engine's patch route does to its working copy.
int PatchCommand(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tovrel-tool patch TARGET PATCH\n");
    return 1;
  }
  if (!integrity::ApplyPatch(argv[0], argv[1])) {
    std::fprintf(stderr,
                 "tovrel-tool: cannot apply %s to %s: target or patch missing or unreadable, patch not a valid "
                 "BSDIFF40 file, out of memory, or the new file could not be written; %s is unchanged\n",
                 argv[1], argv[0], argv[0]);
    return 1;
  }
  return 0;
}

}  // namespace tools
