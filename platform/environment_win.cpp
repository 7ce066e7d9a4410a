/*
 * Sets the variable with the wide Win32 call after converting both name and value from UTF-8.
 */
#include "platform/environment.h"

#include <windows.h>

#include "platform/utf16_win.h"

namespace platform {

bool SetEnvironmentValue(const std::string& name, const std::string& value) {
  return SetEnvironmentVariableW(WideFromUtf8(name).c_str(), WideFromUtf8(value).c_str()) != 0;
}

}  // namespace platform
