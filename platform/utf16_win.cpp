/*
 * Converts between UTF-8 and UTF-16 in two passes each: the first call measures the output, the
 * second writes into a string of exactly that size, and any failure gives the empty string.
 */
#include "platform/utf16_win.h"

#include <windows.h>

namespace platform {

std::wstring WideFromUtf8(const std::string& text) {
  // Sizes above 0x7FFFFFFF would not fit the int length the Win32 calls take.
  if (text.empty() || text.size() > 0x7FFFFFFF) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (count <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  if (MultiByteToWideChar(CP_UTF8, 0, text.data(), size, &wide[0], count) != count) return std::wstring();
  return wide;
}

std::string Utf8FromWide(const wchar_t* text, std::size_t length) {
  if (length == 0 || length > 0x7FFFFFFF) return std::string();
  const int size = static_cast<int>(length);
  const int count = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
  if (count <= 0) return std::string();
  std::string utf8(static_cast<std::size_t>(count), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, text, size, &utf8[0], count, nullptr, nullptr) != count) return std::string();
  return utf8;
}

}  // namespace platform
