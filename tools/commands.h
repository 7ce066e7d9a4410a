#pragma once

// One function per tovrel-tool subcommand: given the arguments after the
// subcommand's name, returns the process exit code (0 success, 1 failure).
namespace tools {

int Md5Command(int argc, char** argv);

}  // namespace tools
