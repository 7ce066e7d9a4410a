#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Converts UTF-16 text to the thread's ANSI code page; characters the code
// page lacks become its default replacement character. False when the text
// cannot be converted at all.
bool AnsiFromUtf16(const std::uint16_t* text, std::size_t length, std::string* ansi);

// A key under which two ANSI names are equal when Windows takes them for one
// file name: their letters in upper case, as Windows compares names (the
// key's bytes are not a name themselves).
std::string FileNameCaseKey(const std::string& ansi);

}  // namespace platform
