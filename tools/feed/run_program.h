#pragma once

#include <string>
#include <vector>

namespace feed {

// Runs a program (looked up on PATH) with the arguments in the directory
// `workDir`, its output discarded; true when it exits with code 0. On failure
// `error` says what went wrong, with the program's output.
bool RunProgram(const std::vector<std::string>& argv, const std::string& workDir, std::string* error);

}  // namespace feed
