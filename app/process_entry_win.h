#pragma once

// Windows only: the starter's process entry, shared by tovrel.exe and the
// test build that scripts the worker.
#include <windows.h>

#include <memory>

#include "app/main_process.h"

namespace app {

using MainProcessFactory = std::unique_ptr<MainProcess> (*)();

// Initializes COM, the common controls and the window framework, makes the
// driver with `makeProcess` and runs it with the argument text, then tears
// everything down in reverse order. Always returns 0, the exit code.
int StarterMain(HINSTANCE instance, const wchar_t* commandText, MainProcessFactory makeProcess);

}  // namespace app
