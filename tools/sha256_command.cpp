#include <cstdio>

#include "integrity/file_info.h"
#include "tools/commands.h"

namespace tools {

// sha256 PATH: prints "SIZE SHA256" of the file as the engine's file check
// measures it.
int Sha256Command(int argc, char** argv) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: tovrel-tool sha256 PATH\n");
    return 1;
  }
  const integrity::FileInfoRef info = integrity::MeasureFile(argv[0], nullptr, integrity::Digests::kSha256);
  if (!info) {
    std::fprintf(stderr, "tovrel-tool: cannot check %s: missing, unreadable, locked for writing or 4 GiB or larger\n",
                 argv[0]);
    return 1;
  }
  std::printf("%lu %s\n", static_cast<unsigned long>(info->size), info->sha256.c_str());
  return 0;
}

}  // namespace tools
