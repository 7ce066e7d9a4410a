#pragma once

// Windows only: UTF-8 and UTF-16 conversions at Win32 calls.
#include <cstddef>
#include <string>

namespace platform {

// UTF-8 to UTF-16; an empty or unconvertible text gives the empty string.
std::wstring WideFromUtf8(const std::string& text);

// UTF-16 to UTF-8; an empty or unconvertible text gives the empty string.
std::string Utf8FromWide(const wchar_t* text, std::size_t length);
inline std::string Utf8FromWide(const std::wstring& text) { return Utf8FromWide(text.data(), text.size()); }

}  // namespace platform
