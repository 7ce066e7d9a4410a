// tovrel.bin stand-in: the main application as far as the starter sees it.
// A window of class _TOVREL_MAIN_WND_ that shows the installation's version,
// its own command line, tovrel_runopt and every URL handed to it.
//
// Environment:
//   TOVREL_MAIN_LOG=FILE        appends one UTF-8 line per event:
//                                 start<TAB>RUNOPT<TAB>COMMAND LINE
//                                 copydata<TAB>DWDATA<TAB>CBDATA<TAB>HEX BYTES
//                                 close  or  close<TAB>refused
//                               RUNOPT is the value of tovrel_runopt, or
//                               <unset>.
//   TOVREL_MAIN_IGNORE_CLOSE=1  WM_CLOSE is logged and refused.
//   TOVREL_MAIN_CLOSE_AFTER_MS=N  WM_CLOSE is logged as "close<TAB>later" and
//                               the window goes N ms later (logged "close").
//   TOVREL_MAIN_CLOSE_ANSWER_MS=N  WM_CLOSE is logged as "close<TAB>asking"
//                               and answered only N ms later, as under a
//                               "save changes?" prompt: the window goes on
//                               handling other messages meanwhile, then goes
//                               (logged "close").
//   TOVREL_MAIN_HANG=1          once its window is shown it stops answering
//                               messages (logged "hang"), for at most two
//                               minutes, then ends.
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "platform/utf16_win.h"
#include "res/product_names.h"
#include "update/manifest_paths.h"

namespace {

struct State {
  std::wstring logPath;
  bool ignoreClose = false;
  UINT closeAfterMs = 0;
  DWORD closeAnswerMs = 0;
  bool asking = false;  // inside a late WM_CLOSE answer
  std::vector<std::wstring> lines;  // what the window shows
};
State state;

std::wstring Environment(const wchar_t* name, bool* present) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  *present = size != 0;
  if (size == 0) return std::wstring();
  std::vector<wchar_t> buffer(size);
  const DWORD length = GetEnvironmentVariableW(name, buffer.data(), size);
  return std::wstring(buffer.data(), length < size ? length : 0);
}

void Log(const std::string& line) {
  if (state.logPath.empty()) return;
  HANDLE file = CreateFileW(state.logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

std::wstring OwnDirectory() {
  std::vector<wchar_t> buffer(32768);
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  std::wstring path(buffer.data(), length);
  return path.substr(0, path.rfind(L'\\') + 1);
}

std::string ReadVersionFile() {
  HANDLE file = CreateFileW((OwnDirectory() + platform::WideFromUtf8(update::kVersionFileName)).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(no version file)";
  char buffer[256];
  DWORD got = 0;
  const BOOL ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr);
  CloseHandle(file);
  return ok ? std::string(buffer, got) : std::string("(unreadable)");
}

std::string Hex(const unsigned char* bytes, DWORD count) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (DWORD i = 0; i < count; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

LRESULT OnCopyData(HWND hwnd, const COPYDATASTRUCT* data) {
  const auto* bytes = static_cast<const unsigned char*>(data->lpData);
  const DWORD count = bytes != nullptr ? data->cbData : 0;
  Log("copydata\t" + std::to_string(data->dwData) + "\t" + std::to_string(data->cbData) + "\t" + Hex(bytes, count));
  std::string url(reinterpret_cast<const char*>(bytes), count);
  url = url.substr(0, url.find('\0'));
  state.lines.push_back(L"URL: " + platform::WideFromUtf8(url));
  InvalidateRect(hwnd, nullptr, TRUE);
  return TRUE;
}

void OnPaint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  int y = 10;
  for (const std::wstring& line : state.lines) {
    RECT rect{10, y, 2000, y + 18};
    DrawTextW(dc, line.c_str(), static_cast<int>(line.size()), &rect, DT_SINGLELINE | DT_NOPREFIX);
    y += 18;
  }
  EndPaint(hwnd, &ps);
}

// Handles the messages that come for N ms, as a modal prompt's loop would,
// before the WM_CLOSE that is being answered returns.
void AskBeforeClosing(DWORD ms) {
  const DWORD start = GetTickCount();
  for (DWORD elapsed = 0; elapsed < ms; elapsed = GetTickCount() - start) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - elapsed, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COPYDATA:
      return OnCopyData(hwnd, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    case WM_CLOSE:
      if (state.ignoreClose) {
        Log("close\trefused");
        return 0;
      }
      if (state.closeAfterMs != 0) {
        Log("close\tlater");
        SetTimer(hwnd, 1, state.closeAfterMs, nullptr);
        return 0;
      }
      if (state.closeAnswerMs != 0) {
        if (state.asking) return 0;  // one prompt at a time
        state.asking = true;
        Log("close\tasking");
        AskBeforeClosing(state.closeAnswerMs);
        state.asking = false;
      }
      Log("close");
      DestroyWindow(hwnd);
      return 0;
    case WM_TIMER:
      KillTimer(hwnd, 1);
      Log("close");
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_PAINT:
      OnPaint(hwnd);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  bool present = false;
  state.logPath = Environment(L"TOVREL_MAIN_LOG", &present);
  state.ignoreClose = Environment(L"TOVREL_MAIN_IGNORE_CLOSE", &present) == L"1";
  state.closeAfterMs = static_cast<UINT>(std::wcstoul(Environment(L"TOVREL_MAIN_CLOSE_AFTER_MS", &present).c_str(),
                                                      nullptr, 10));
  state.closeAnswerMs = static_cast<DWORD>(
      std::wcstoul(Environment(L"TOVREL_MAIN_CLOSE_ANSWER_MS", &present).c_str(), nullptr, 10));
  const bool hang = Environment(L"TOVREL_MAIN_HANG", &present) == L"1";
  const std::wstring runOptionName = platform::WideFromUtf8(product::kRunOptionVariable);
  const std::wstring runOption = Environment(runOptionName.c_str(), &present);
  const std::wstring commandLine = GetCommandLineW();
  Log("start\t" + (present ? platform::Utf8FromWide(runOption) : std::string("<unset>")) + "\t" +
      platform::Utf8FromWide(commandLine));

  const std::wstring productName = platform::WideFromUtf8(product::kName);
  state.lines.push_back(productName + L" (stand-in main application)");
  state.lines.push_back(L"Version: " + platform::WideFromUtf8(ReadVersionFile()));
  state.lines.push_back(L"Command line: " + commandLine);
  state.lines.push_back(runOptionName + L": " + (present ? runOption : std::wstring(L"(not set)")));

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = product::kMainWindowClass;
  if (RegisterClassExW(&wc) == 0) return 1;
  HWND hwnd = CreateWindowExW(0, product::kMainWindowClass, productName.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, 640, 240, nullptr, nullptr, instance, nullptr);
  if (hwnd == nullptr) return 1;
  ShowWindow(hwnd, SW_SHOW);
  if (hang) {
    Log("hang");
    Sleep(120000);
    return 0;
  }

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
