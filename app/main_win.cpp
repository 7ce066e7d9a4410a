// Process entry of tovrel.exe.
#include <windows.h>

#include "app/process_entry_win.h"

namespace {

// The update server's production directory and the key its feed is signed
// with (empty: unsigned), fixed when the program is built.
std::unique_ptr<app::MainProcess> MakeProcess() {
  return std::make_unique<app::MainProcess>(TOVREL_UPDATE_URL, TOVREL_FEED_PUBLIC_KEY);
}

}  // namespace

// The show argument plays no part: Run decides whether the window is shown.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandText, int) {
  return app::StarterMain(instance, commandText, &MakeProcess);
}
