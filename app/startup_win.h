#pragma once

// Windows only: what the starter decides from its command line and the
// windows already on the desktop before it creates a window of its own.
#include <windows.h>

#include <string>

namespace app {

// dwData of the URL hand-off to the main application.
constexpr ULONG_PTR kUrlHandOffData = 43605;

struct StartupDecision {
  bool proceed = false;     // false: the run ends here
  bool tray = false;        // -tray: the window stays hidden
  std::string commandText;  // the UTF-8 argument text, passed on at launch
};

// Hands a -url to a running main application, changes to the executable's
// directory, brings a running starter or main application to the front, or
// with -w closes the main application first (waiting up to 30 x 200 ms). A
// main application that does not take the -url, or stays hung after -w, is
// running all the same: the run ends without updating or starting anything.
StartupDecision MakeStartupDecisions(const wchar_t* commandText);

// Shows, restores (unless maximized) and activates another program's
// top-level window; a hung one holds the caller for at most a few seconds.
void BringToFront(HWND window);

// Sends `url` to the main application's window by WM_COPYDATA: dwData 43605,
// the UTF-8 bytes and one NUL, cbData their count. False when the window did
// not answer within a few seconds (a hung or busy program).
bool HandOffUrl(HWND window, const std::string& url);

}  // namespace app
