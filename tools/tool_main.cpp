// tovrel-tool: a diagnostic command line that runs the starter's engine
// operations one by one.
#include <cstdio>
#include <cstring>

#include "tools/commands.h"

namespace {

struct Command {
  const char* name;
  const char* usage;
  int (*run)(int argc, char** argv);
};

const Command kCommands[] = {
    {"md5", "md5 PATH              size and MD5 digest of a file", tools::Md5Command},
    {"get", "get URL PATH [--attempts N]  downloads URL to PATH, resuming from PATH.tmp", tools::GetCommand},
    {"patch", "patch TARGET PATCH    applies a BSDIFF40 patch to TARGET in place", tools::PatchCommand},
    {"extract", "extract ARCHIVE NAME OUTPUT  writes the 7z archive's entry NAME to OUTPUT", tools::ExtractCommand},
    {"update",
     "update DIR URL [--cancel-after MS] [--count-reports]  the update procedure on the installation in DIR, "
     "manifest at URL",
     tools::UpdateCommand},
};

int Usage() {
  std::fprintf(stderr, "usage: tovrel-tool COMMAND [ARGS]\n");
  for (const Command& command : kCommands) std::fprintf(stderr, "  %s\n", command.usage);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  for (const Command& command : kCommands) {
    if (std::strcmp(argv[1], command.name) == 0) return command.run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "tovrel-tool: unknown command %s\n", argv[1]);
  return Usage();
}
