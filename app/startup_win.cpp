#include "app/startup_win.h"

#include <cwchar>
#include <vector>

#include "app/command_line.h"
#include "platform/clock.h"
#include "platform/utf16_win.h"
#include "res/product_names.h"

namespace app {
namespace {

constexpr int kCloseWaitPolls = 30;
constexpr std::uint32_t kCloseWaitPollMs = 200;
// How long another program's window may take to answer a message.
constexpr UINT kAnswerTimeoutMs = 5000;

HWND FindTopLevel(const wchar_t* className) { return FindWindowW(className, nullptr); }

// Sends a message to another program's window; false when it did not answer
// within the time-out (hung, or busy with a prompt of its own).
[[nodiscard]] bool SendWithin(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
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

// Asks the main application to close and polls for its window to go. False
// when it stays and is hung: it will never close.
[[nodiscard]] bool CloseMainFirst(HWND main) {
  // A close answered late (a "save changes?" prompt) may still end in the
  // window going, so the polls are waited for all the same.
  const bool answered = SendWithin(main, WM_CLOSE, 0, 0);
  for (int poll = 0; poll < kCloseWaitPolls; ++poll) {
    platform::SleepMs(kCloseWaitPollMs);
    main = FindTopLevel(product::kMainWindowClass);
    if (main == nullptr) return true;
  }
  // Still there: one that answers goes on as before; one that has answered
  // nothing since the close request is hung.
  return answered || SendWithin(main, WM_NULL, 0, 0);
}

}  // namespace

void BringToFront(HWND window) {
  // Asked of the window's own thread without waiting for it: a hung program
  // would hold the starter otherwise.
  if (!IsWindowVisible(window)) ShowWindowAsync(window, SW_SHOW);
  // A maximized window stays maximized; a minimized or normal one is restored.
  if (!IsZoomed(window)) ShowWindowAsync(window, SW_RESTORE);
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_ASYNCWINDOWPOS);
  SetForegroundWindow(window);
  // One that answers has handled the requests before it, so it is in front
  // once the starter ends; a hung one costs at most the time-out.
  static_cast<void>(SendWithin(window, WM_NULL, 0, 0));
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

  // A URL for a running main application goes to it, and that is all. One
  // that does not take it is running all the same (hung, or busy): it holds
  // the installation's files, and a second one would get the URL twice.
  const std::string url = arguments.OptionValue("-url");
  if (!url.empty()) {
    if (HWND main = FindTopLevel(product::kMainWindowClass)) {
      HandOffUrl(main, url);  // taken or not, the run ends here
      return decision;
    }
  }

  ChangeToOwnDirectory();

  if (HWND starter = FindTopLevel(product::kStarterWindowClass)) {
    BringToFront(starter);
    return decision;
  }

  if (arguments.HasOption("-w")) {
    if (HWND main = FindTopLevel(product::kMainWindowClass)) {
      // A hung one would keep its files for good: nothing is updated under it.
      if (!CloseMainFirst(main)) return decision;
    }
  } else if (HWND main = FindTopLevel(product::kMainWindowClass)) {
    BringToFront(main);
    return decision;
  }

  decision.tray = arguments.HasOption("-tray");
  decision.proceed = true;
  return decision;
}

}  // namespace app
