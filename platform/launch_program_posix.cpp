#include "platform/launch_program.h"

#include <cstdio>

namespace platform {

// Native builds only run tests and tools: they start no Windows program but
// say which one would have been started.
bool LaunchProgram(const std::string& fileName, const std::string& argumentText) {
  std::printf("launch: %s%s%s\n", fileName.c_str(), argumentText.empty() ? "" : " ", argumentText.c_str());
  std::fflush(stdout);
  return false;
}

}  // namespace platform
