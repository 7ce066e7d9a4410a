#pragma once

// One function per tovrel-tool subcommand: given the arguments after the
// subcommand's name, returns the process exit code (0 success, 1 failure).
namespace tools {

int Md5Command(int argc, char** argv);
int Sha256Command(int argc, char** argv);
int GetCommand(int argc, char** argv);
int PatchCommand(int argc, char** argv);
int ExtractCommand(int argc, char** argv);
int UpdateCommand(int argc, char** argv);
int ProxyCommand(int argc, char** argv);

}  // namespace tools
