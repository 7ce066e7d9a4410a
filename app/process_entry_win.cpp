/*
 * Sets up COM, the bar-class common controls and the window framework, runs the driver the factory
 * makes, then tears these down in reverse order.
 */
#include "app/process_entry_win.h"

#include <commctrl.h>
#include <objbase.h>

#include "ui/window_framework_win.h"

namespace app {

int StarterMain(HINSTANCE instance, const wchar_t* commandText, MainProcessFactory makeProcess) {
  CoInitialize(nullptr);
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_BAR_CLASSES;
  InitCommonControlsEx(&controls);
  ui::Module().Init(instance);

  std::unique_ptr<MainProcess> process = makeProcess();
  process->Run(commandText);

  ui::Module().Term();
  CoUninitialize();
  // The driver is released only after COM is uninitialized.
  process.reset();
  return 0;
}

}  // namespace app
