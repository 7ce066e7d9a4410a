#include "platform/file.h"

#include <windows.h>

#include <string>

namespace platform {
namespace {

HANDLE Native(FileTraits::Handle handle) { return reinterpret_cast<HANDLE>(handle); }

// ANSI (the thread's code page) to UTF-16; false when the text does not convert.
bool WideFromAnsi(const std::string& text, std::wstring* wide) {
  wide->clear();
  if (text.empty()) return true;
  const int count = MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (count <= 0) return false;
  wide->resize(static_cast<size_t>(count));
  return MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), &(*wide)[0], count) == count;
}

}  // namespace

void FileTraits::Close(Handle handle) { CloseHandle(Native(handle)); }

File File::OpenForReading(const std::string& ansiPath) {
  std::wstring wide;
  if (!WideFromAnsi(ansiPath, &wide)) return File();
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return File();
  return File(reinterpret_cast<FileTraits::Handle>(h));
}

bool File::Size(std::uint64_t* size) const {
  DWORD high = 0;
  const DWORD low = GetFileSize(Native(handle_.Get()), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
  *size = (static_cast<std::uint64_t>(high) << 32) | low;
  return true;
}

bool File::Read(void* buffer, std::uint32_t capacity, std::uint32_t* got) {
  DWORD read = 0;
  const BOOL ok = ReadFile(Native(handle_.Get()), buffer, capacity, &read, nullptr);
  *got = read;
  return ok != FALSE;
}

}  // namespace platform
