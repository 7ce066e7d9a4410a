// tovrel-tool: a diagnostic command line that runs the starter's engine
// operations one by one.
#include <cstdio>
#include <cstring>

#include "tools/commands.h"

namespace {

// A command table entry: name is compared with argv[1], usage is one help line, and run receives
// only the arguments after the command name.
struct Command {
  const char* name;
  const char* usage;
  int (*run)(int argc, char** argv);
};

// Lookup and help both walk this array in order, and the first name that matches wins.
const Command kCommands[] = {
    {"md5", "md5 PATH              size and MD5 digest of a file", tools::Md5Command},
    {"sha256", "sha256 PATH           size and SHA-256 digest of a file", tools::Sha256Command},
    {"get", "get URL PATH [--attempts N]  downloads URL to PATH, resuming from PATH.tmp", tools::GetCommand},
    {"patch", "patch TARGET PATCH    applies a BSDIFF40 patch to TARGET in place", tools::PatchCommand},
    {"extract",
     "extract ARCHIVE NAME OUTPUT [NAME OUTPUT]...  writes the 7z archive's entry NAME to OUTPUT, pair by pair",
     tools::ExtractCommand},
    {"update",
     "update DIR URL [--cancel-after MS] [--count-reports] [--count-work] [--count-pauses] [--public-key HEX]  "
     "the update procedure on the installation in DIR, manifest at URL",
     tools::UpdateCommand},
    {"proxy", "proxy URL             the system's proxy setting and the route a request for URL takes",
     tools::ProxyCommand},
};

// On request (--help) to standard output with success; after wrong usage to
// standard error with failure.
int Usage(bool requested = false) {
  // Both paths print the same text; only the stream and the exit code differ.
  std::FILE* out = requested ? stdout : stderr;
  std::fprintf(out, "usage: tovrel-tool COMMAND [ARGS]\n       tovrel-tool --help\n");
  for (const Command& command : kCommands) std::fprintf(out, "  %s\n", command.usage);
  return requested ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  // Help flags are checked before the table, so no command can be named --help or -h.
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) return Usage(true);
  for (const Command& command : kCommands) {
    // For "tovrel-tool sha256 f", run gets argc 1 and argv {"f"}. The command's return value
    // becomes the process exit code.
    if (std::strcmp(argv[1], command.name) == 0) return command.run(argc - 2, argv + 2);
  }
  // An unknown name prints the error, then the usage, and exits with 1.
  std::fprintf(stderr, "tovrel-tool: unknown command %s\n", argv[1]);
  return Usage();
}
