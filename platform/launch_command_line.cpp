#include "platform/launch_program.h"

namespace platform {

std::wstring LaunchCommandLine(std::wstring directory, const std::wstring& fileName, const std::wstring& arguments) {
  if (directory.empty() || directory.back() != L'\\') directory += L'\\';
  std::wstring line = L"\"" + directory + fileName + L"\"";
  if (!arguments.empty()) line += L" " + arguments;
  return line;
}

}  // namespace platform
