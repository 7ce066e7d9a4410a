#include "platform/launch_program.h"

#include <windows.h>

#include <new>
#include <vector>

#include "platform/utf16_win.h"

namespace platform {
namespace {

// The current directory, however long it is.
std::wstring CurrentDirectory() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return std::wstring();
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(length);
  }
}

}  // namespace

bool LaunchProgram(const std::string& fileName, const std::string& argumentText) try {
  const std::wstring line = LaunchCommandLine(CurrentDirectory(), WideFromUtf8(fileName), WideFromUtf8(argumentText));
  // CreateProcessW may write to its command line.
  std::vector<wchar_t> writable(line.begin(), line.end());
  writable.push_back(L'\0');

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
} catch (const std::bad_alloc&) {
  // A command line too long for the memory left is a program not started.
  return false;
}

}  // namespace platform
