#pragma once

// Windows only: running starters and the stand-in main application from a
// test, and watching them from outside as a user would: their windows, their
// message boxes (read and dismissed), the stand-in's event log.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/utf16_win.h"
#include "tests/support/file_lines_win.h"

namespace starter_test {

using platform::Utf8FromWide;
using platform::WideFromUtf8;
using test_support::ReadLines;

inline constexpr wchar_t kStarterClass[] = L"_TOVREL_STARTER_WND_";
inline constexpr wchar_t kMainClass[] = L"_TOVREL_MAIN_WND_";
inline constexpr DWORD kRunTimeoutMs = 60000;

inline std::wstring TestProgramDirectory() {
  std::vector<wchar_t> buffer(32768);
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  std::wstring path(buffer.data(), length);
  return path.substr(0, path.rfind(L'\\') + 1);
}

inline std::wstring LongPath(const std::wstring& path) {
  std::vector<wchar_t> buffer(32768);
  const DWORD length = GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  return length == 0 || length >= buffer.size() ? path : std::wstring(buffer.data(), length);
}

// Lines of `lines` that start with `prefix`.
inline std::vector<std::string> Matching(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
  }
  return found;
}

inline std::wstring WindowText(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
  const int got = GetWindowTextW(hwnd, buffer.data(), length + 1);
  return std::wstring(buffer.data(), got > 0 ? got : 0);
}

inline std::wstring ClassOf(HWND hwnd) {
  wchar_t name[256] = {};
  GetClassNameW(hwnd, name, 256);
  return name;
}

// Top-level windows of `className` (all when null) that belong to `pid`
// (any process when 0).
struct WindowSearch {
  const wchar_t* className;
  DWORD pid;
  std::vector<HWND> found;
};

inline BOOL CALLBACK CollectTopLevel(HWND hwnd, LPARAM param) {
  auto* s = reinterpret_cast<WindowSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  if ((s->pid == 0 || owner == s->pid) && (s->className == nullptr || ClassOf(hwnd) == s->className)) {
    s->found.push_back(hwnd);
  }
  return TRUE;
}

inline BOOL CALLBACK CollectChild(HWND hwnd, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
  return TRUE;
}

inline std::vector<HWND> TopLevelWindows(const wchar_t* className, DWORD pid) {
  WindowSearch search{className, pid, {}};
  EnumWindows(&CollectTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A message box as a user sees it.
struct Box {
  std::string caption;
  std::string text;
};

// Reads the message box `dialog` (caption and static text) and dismisses it
// with its OK button.
inline Box ReadAndDismissBox(HWND dialog) {
  Box box;
  box.caption = Utf8FromWide(WindowText(dialog));
  std::vector<HWND> children;
  EnumChildWindows(dialog, &CollectChild, reinterpret_cast<LPARAM>(&children));
  for (HWND child : children) {
    const std::wstring cls = ClassOf(child);
    if (lstrcmpiW(cls.c_str(), L"Static") == 0 && GetWindowTextLengthW(child) > 0) {
      box.text = Utf8FromWide(WindowText(child));
    }
  }
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  return box;
}

// Sets environment variables for the programs started while it lives.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::vector<std::pair<std::wstring, std::wstring>> values) : values_(std::move(values)) {
    for (const auto& v : values_) SetEnvironmentVariableW(v.first.c_str(), v.second.c_str());
  }
  ~ScopedEnvironment() {
    for (const auto& v : values_) SetEnvironmentVariableW(v.first.c_str(), nullptr);
  }

 private:
  std::vector<std::pair<std::wstring, std::wstring>> values_;
};

struct Process {
  HANDLE handle = nullptr;
  DWORD pid = 0;
};

inline Process Start(const std::wstring& program, const std::wstring& arguments) {
  std::wstring line = L"\"" + program + L"\"";
  if (!arguments.empty()) line += L" " + arguments;
  std::vector<wchar_t> writable(line.begin(), line.end());
  writable.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  Process process;
  if (CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    CloseHandle(info.hThread);
    process.handle = info.hProcess;
    process.pid = info.dwProcessId;
  }
  return process;
}

// Waits for a window of `className` owned by `pid` (any process when 0).
inline HWND WaitForWindow(const wchar_t* className, DWORD pid, DWORD timeoutMs = 20000) {
  for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
    const std::vector<HWND> found = TopLevelWindows(className, pid);
    if (!found.empty()) return found.front();
    Sleep(50);
  }
  return nullptr;
}

inline bool WaitForLine(const std::wstring& log, const std::string& prefix, DWORD timeoutMs = 20000) {
  for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
    if (!Matching(ReadLines(log), prefix).empty()) return true;
    Sleep(50);
  }
  return false;
}

// Asks every stand-in main application to close, and ends those that refuse.
inline void CloseStandIns() {
  for (HWND hwnd : TopLevelWindows(kMainClass, 0)) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    if (process != nullptr) {
      if (WaitForSingleObject(process, 5000) != WAIT_OBJECT_0) TerminateProcess(process, 1);
      WaitForSingleObject(process, 5000);
      CloseHandle(process);
    }
  }
}

// The end of one starter run: its exit code and every box it showed.
struct RunResult {
  bool ended = false;
  DWORD exitCode = 1;
  std::vector<Box> boxes;
};

// Waits for a started starter to end, reading and dismissing its boxes.
inline RunResult Finish(Process process) {
  RunResult result;
  std::vector<HWND> dismissed;
  for (DWORD waited = 0; waited < kRunTimeoutMs; waited += 50) {
    for (HWND dialog : TopLevelWindows(L"#32770", process.pid)) {
      if (!IsWindowVisible(dialog) || std::find(dismissed.begin(), dismissed.end(), dialog) != dismissed.end()) continue;
      dismissed.push_back(dialog);
      result.boxes.push_back(ReadAndDismissBox(dialog));
    }
    if (WaitForSingleObject(process.handle, 50) == WAIT_OBJECT_0) {
      result.ended = true;
      break;
    }
  }
  if (!result.ended) TerminateProcess(process.handle, 1);
  GetExitCodeProcess(process.handle, &result.exitCode);
  CloseHandle(process.handle);
  return result;
}

}  // namespace starter_test
