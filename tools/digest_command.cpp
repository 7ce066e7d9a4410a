/*
 * Implements the md5 and sha256 subcommands through one helper. It measures the file with
 * integrity::MeasureFile and prints its size and the chosen digest. A pointer to a FINFO member
 * selects which digest string is printed.
 */
#include <cstdio>
#include <string>

#include "integrity/file_info.h"
#include "tools/commands.h"

namespace tools {
namespace {

// Prints "SIZE DIGEST" of the file at argv[0] as the engine's file check
// measures it.
int PrintDigest(int argc, char** argv, const char* command, integrity::Digests digests,
                std::string integrity::FINFO::*digest) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: tovrel-tool %s PATH\n", command);
    return 1;
  }
  // A null result stands for every failure the message below lists; no partial record is printed.
  const integrity::FileInfoRef info = integrity::MeasureFile(argv[0], nullptr, digests);
  if (!info) {
    std::fprintf(stderr, "tovrel-tool: cannot check %s: missing, unreadable, locked for writing or 4 GiB or larger\n",
                 argv[0]);
    return 1;
  }
  // The member pointer picks the string from the measured record, e.g. &FINFO::sha256 for the
  // sha256 subcommand. The size is cast to unsigned long to match %lu.
  std::printf("%lu %s\n", static_cast<unsigned long>(info->size), ((*info).*digest).c_str());
  return 0;
}

}  // namespace

int Md5Command(int argc, char** argv) {
  return PrintDigest(argc, argv, "md5", integrity::Digests::kMd5, &integrity::FINFO::md5);
}

int Sha256Command(int argc, char** argv) {
  return PrintDigest(argc, argv, "sha256", integrity::Digests::kSha256, &integrity::FINFO::sha256);
}

}  // namespace tools
