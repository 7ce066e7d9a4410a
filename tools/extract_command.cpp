#include <cstdio>
#include <optional>

#include "integrity/archive_entry.h"
#include "tools/commands.h"

namespace tools {

namespace {

bool ExtractOne(const char* archive, const char* name, const char* output) {
  // The tool knows no record of the file: an entry of any size is taken.
  switch (integrity::ExtractArchiveEntry(archive, name, output, std::nullopt)) {
    case integrity::ExtractResult::kExtracted:
      return true;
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
    case integrity::ExtractResult::kWrongSize:
      std::fprintf(stderr, "tovrel-tool: %s in %s is not of the size asked for\n", name, archive);
      break;
  }
  return false;
}

}  // namespace

// extract ARCHIVE NAME OUTPUT [NAME OUTPUT]...: writes the 7z archive's entry
// NAME to OUTPUT, as the engine's archive route does: each pair on its own,
// the archive opened anew, as the engine takes the files of a shared
// archive one by one. Stops at the first failure.
int ExtractCommand(int argc, char** argv) {
  if (argc < 3 || argc % 2 != 1) {
    std::fprintf(stderr, "usage: tovrel-tool extract ARCHIVE NAME OUTPUT [NAME OUTPUT]...\n");
    return 1;
  }
  for (int i = 1; i < argc; i += 2) {
    if (!ExtractOne(argv[0], argv[i], argv[i + 1])) return 1;
  }
  return 0;
}

}  // namespace tools
