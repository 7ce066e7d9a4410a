#pragma once

#include <string>

namespace platform {

// The command line that starts `fileName` of `directory`: the full path in
// double quotes, then a space and `arguments` unless they are empty.
// `directory` gets a final backslash when it has none.
std::wstring LaunchCommandLine(std::wstring directory, const std::wstring& fileName, const std::wstring& arguments);

// Starts the program `fileName` of the current directory with the argument
// text `argumentText` (both UTF-8), without waiting for it. The child
// inherits our environment, current directory and start-up information but
// no handles. False when it cannot be started. Native builds start nothing.
bool LaunchProgram(const std::string& fileName, const std::string& argumentText);

}  // namespace platform
