#include "app/startup_win.h"

#include <cwchar>
#include <vector>

#include "app/command_line.h"
#include "platform/clock.h"
#include "platform/utf16_win.h"

namespace app {
namespace {

constexpr int kCloseWaitPolls = 30;
constexpr std::uint32_t kCloseWaitPollMs = 200;
// How long another program's window may take to answer a message.
constexpr UINT kAnswerTimeoutMs = 5000;

HWND FindTopLevel(const wchar_t* className) { return FindWindowW(className, nullptr); }

// Sends a message to another program's window; false when it did not answer
// within the time-out (a hung program), which is then taken as absent.
bool SendWithin(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &result) != 0;
}

// The full path of our own executable, however long it is.
std::wstring OwnPath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::wstring();
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    if (buffer.size() >= 32768) return std::wstring();
    buffer.resize(buffer.size() * 2);
  }
}

// Every relative name of the installation (version file, updates directory,
// programs launched) refers to the executable's own directory.
void ChangeToOwnDirectory() {
  const std::wstring path = OwnPath();
  const std::size_t slash = path.rfind(L'\\');
  if (slash == std::wstring::npos) return;
  SetCurrentDirectoryW(path.substr(0, slash + 1).c_str());
}

}  // namespace

void BringToFront(HWND window) {
  if (!IsWindowVisible(window)) ShowWindow(window, SW_SHOW);
  // A maximized window stays maximized; a minimized or normal one is restored.
  if (!IsZoomed(window)) ShowWindow(window, SW_RESTORE);
  BringWindowToTop(window);
  SetForegroundWindow(window);
}

bool HandOffUrl(HWND window, const std::string& url) {
  std::vector<char> bytes(url.begin(), url.end());
  bytes.push_back('\0');
  COPYDATASTRUCT data{};
  data.dwData = kUrlHandOffData;
  data.cbData = static_cast<DWORD>(bytes.size());
  data.lpData = bytes.data();
  return SendWithin(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

StartupDecision MakeStartupDecisions(const wchar_t* commandText) {
  StartupDecision decision;
  decision.commandText = commandText != nullptr ? platform::Utf8FromWide(commandText, std::wcslen(commandText)) : "";
  const ArgumentList arguments(decision.commandText);

  // A URL for a running main application goes to it, and that is all.
  const std::string url = arguments.OptionValue("-url");
  // A main application that does not answer is treated as not running.
  bool mainHung = false;
  if (!url.empty()) {
    if (HWND main = FindTopLevel(kMainWindowClass)) {
      if (HandOffUrl(main, url)) return decision;
      mainHung = true;
    }
  }

  ChangeToOwnDirectory();

  if (HWND starter = FindTopLevel(kStarterWindowClass)) {
    BringToFront(starter);
    return decision;
  }

  if (mainHung) {
    // Neither brought to the front nor asked to close: it would not answer.
  } else if (arguments.HasOption("-w")) {
    HWND main = FindTopLevel(kMainWindowClass);
    if (main != nullptr && SendWithin(main, WM_CLOSE, 0, 0)) {
      // Go on after at most 30 polls whether or not it has gone.
      for (int poll = 0; poll < kCloseWaitPolls; ++poll) {
        platform::SleepMs(kCloseWaitPollMs);
        if (FindTopLevel(kMainWindowClass) == nullptr) break;
      }
    }
  } else if (HWND main = FindTopLevel(kMainWindowClass)) {
    BringToFront(main);
    return decision;
  }

  decision.tray = arguments.HasOption("-tray");
  decision.proceed = true;
  return decision;
}

}  // namespace app
