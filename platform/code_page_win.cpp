/*
 * Converts between the thread's ANSI code page and UTF-16 with the Win32 two-call pattern: the
 * first call measures the output, the second fills it.
 */
#include "platform/code_page.h"

#include <windows.h>

namespace platform {

bool AnsiFromUtf16(const std::uint16_t* text, std::size_t length, std::string* ansi) {
  ansi->clear();
  if (length == 0) return true;
  // The Win32 conversion calls take int lengths, so longer text is refused.
  if (length > 0x7FFFFFFF) return false;
  const wchar_t* wide = reinterpret_cast<const wchar_t*>(text);
  // Called with no output buffer, this returns the number of bytes needed; the second call must
  // fill exactly that many.
  const int count = WideCharToMultiByte(CP_THREAD_ACP, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (count <= 0) return false;
  ansi->resize(static_cast<std::size_t>(count));
  return WideCharToMultiByte(CP_THREAD_ACP, 0, wide, static_cast<int>(length), &(*ansi)[0], count, nullptr, nullptr) ==
         count;
}

std::string FileNameCaseKey(const std::string& ansi) {
  // A name that does not convert is its own key.
  const int length = ansi.size() <= 0x7FFFFFFF ? static_cast<int>(ansi.size()) : 0;
  const int count = length > 0 ? MultiByteToWideChar(CP_THREAD_ACP, 0, ansi.data(), length, nullptr, 0) : 0;
  if (count <= 0) return ansi;
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  if (MultiByteToWideChar(CP_THREAD_ACP, 0, ansi.data(), length, &wide[0], count) != count) return ansi;
  // The locale-independent upper case, as the file system's own table has it.
  std::wstring upper(wide.size(), L'\0');
  // If the case mapping fails, the key falls back to the unmapped text and simply loses case
  // folding.
  if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide.data(), count, &upper[0], count) != count) upper = wide;
  std::string key;
  key.reserve(upper.size() * 2);
  for (const wchar_t c : upper) {
    // Each UTF-16 unit becomes two bytes, low then high, so two keys are equal only when their
    // upper-cased units are equal.
    key.push_back(static_cast<char>(c & 0xFF));
    key.push_back(static_cast<char>((c >> 8) & 0xFF));
  }
  return key;
}

}  // namespace platform
