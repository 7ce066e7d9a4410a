#include "platform/code_page.h"

#include <windows.h>

namespace platform {

bool AnsiFromUtf16(const std::uint16_t* text, std::size_t length, std::string* ansi) {
  ansi->clear();
  if (length == 0) return true;
  if (length > 0x7FFFFFFF) return false;
  const wchar_t* wide = reinterpret_cast<const wchar_t*>(text);
  const int count = WideCharToMultiByte(CP_THREAD_ACP, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (count <= 0) return false;
  ansi->resize(static_cast<std::size_t>(count));
  return WideCharToMultiByte(CP_THREAD_ACP, 0, wide, static_cast<int>(length), &(*ansi)[0], count, nullptr, nullptr) ==
         count;
}

}  // namespace platform
