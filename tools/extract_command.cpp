#include <cstdio>

#include "integrity/archive_entry.h"
#include "tools/commands.h"

namespace tools {

// extract ARCHIVE NAME OUTPUT: writes the 7z archive's entry NAME to OUTPUT,
// as the engine's archive route does.
int ExtractCommand(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tovrel-tool extract ARCHIVE NAME OUTPUT\n");
    return 1;
  }
  const char* archive = argv[0];
  const char* name = argv[1];
  const char* output = argv[2];
  switch (integrity::ExtractArchiveEntry(archive, name, output)) {
    case integrity::ExtractResult::kExtracted:
      return 0;
    case integrity::ExtractResult::kArchiveNotOpened:
      std::fprintf(stderr, "tovrel-tool: cannot open archive %s\n", archive);
      break;
    case integrity::ExtractResult::kNotAnArchive:
      std::fprintf(stderr, "tovrel-tool: %s is not a readable 7z archive\n", archive);
      break;
    case integrity::ExtractResult::kEntryNotFound:
      std::fprintf(stderr, "tovrel-tool: %s has no file named %s\n", archive, name);
      break;
    case integrity::ExtractResult::kDecodeFailed:
      std::fprintf(stderr, "tovrel-tool: cannot decode %s from %s: damaged data, CRC mismatch, unsupported method "
                   "or out of memory\n", name, archive);
      break;
    case integrity::ExtractResult::kOutputFailed:
      std::fprintf(stderr, "tovrel-tool: cannot write %s\n", output);
      break;
  }
  return 1;
}

}  // namespace tools
