// Process entry of tovrel.exe. The launcher fills this in; for now the
// program starts and ends with exit code 0, as it does on every path.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return 0; }
