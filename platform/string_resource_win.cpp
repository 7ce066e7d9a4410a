#include "platform/string_resource.h"

#include <windows.h>

#include "platform/utf16_win.h"

namespace platform {

std::string LoadStringResource(std::uint32_t id) {
  wchar_t buffer[128] = {};
  // One unit less than the buffer: the loaded text always has its NUL.
  const int length = LoadStringW(GetModuleHandleW(nullptr), id, buffer, 127);
  if (length <= 0) return std::string();
  return Utf8FromWide(buffer, static_cast<std::size_t>(length));
}

}  // namespace platform
