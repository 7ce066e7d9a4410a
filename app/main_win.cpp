// Process entry of tovrel.exe.
#include <windows.h>

#include "app/process_entry_win.h"

namespace {

// The update server's production directory, fixed when the program is built.
std::unique_ptr<app::MainProcess> MakeProcess() { return std::make_unique<app::MainProcess>(TOVREL_UPDATE_URL); }

}  // namespace

// The show argument plays no part: Run decides whether the window is shown.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandText, int) {
  return app::StarterMain(instance, commandText, &MakeProcess);
}
