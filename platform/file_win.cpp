/*
 * Implements File and the rename and delete helpers with the wide Windows calls, converting each
 * path first: ANSI paths through the thread's code page, UTF-8 paths strictly, so text that does
 * not convert fails before anything is opened. File wraps one handle in handle_; Read, Write,
 * Seek, Size and Truncate act on it, and CloseChecked gives it up while reporting the close. The
 * ANSI rename writes through and asks MoveFaultPlanned; the UTF-8 one does neither.
 */
#include "platform/file.h"

#include <windows.h>

#include <string>

#include "platform/test_hooks.h"

namespace platform {
namespace {

HANDLE Native(FileTraits::Handle handle) { return reinterpret_cast<HANDLE>(handle); }

// ANSI (the thread's code page) to UTF-16; false when the text does not convert.
bool WideFromAnsi(const std::string& text, std::wstring* wide) {
  wide->clear();
  if (text.empty()) return true;
  // The first call only measures the UTF-16 length; the second converts into a buffer of that size
  // and must fill it exactly.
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
  // Sharing only reading lets others read the file but not write or delete it while it is open.
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return File();
  return File(reinterpret_cast<FileTraits::Handle>(h));
}

bool File::Size(std::uint64_t* size) const {
  DWORD high = 0;
  const DWORD low = GetFileSize(Native(handle_.Get()), &high);
  // INVALID_FILE_SIZE can also be a real low half, so only the error code marks failure.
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

File File::CreateForWriting(const std::string& ansiPath) {
  std::wstring wide;
  if (ansiPath.empty() || !WideFromAnsi(ansiPath, &wide)) return File();
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return File();
  return File(reinterpret_cast<FileTraits::Handle>(h));
}

bool File::Write(const void* data, std::uint32_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    DWORD written = 0;
    // Loops over partial writes; a write of zero bytes is treated as failure so the loop cannot
    // spin.
    if (!WriteFile(Native(handle_.Get()), bytes, size, &written, nullptr) || written == 0) return false;
    bytes += written;
    size -= written;
  }
  return true;
}

bool File::Seek(std::int64_t offset, SeekFrom from, std::int64_t* position) {
  // Any SeekFrom other than kStart or kCurrent seeks from the end.
  const DWORD method = from == SeekFrom::kStart ? FILE_BEGIN : from == SeekFrom::kCurrent ? FILE_CURRENT : FILE_END;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER result;
  if (!SetFilePointerEx(Native(handle_.Get()), distance, &result, method)) return false;
  *position = result.QuadPart;
  return true;
}

bool File::CloseChecked() {
  if (!handle_.IsValid()) return false;
  // Releasing first keeps the destructor from closing the handle a second time; false when nothing
  // was held or the close fails.
  return CloseHandle(Native(handle_.Release())) != FALSE;
}

bool MoveFileReplacing(const std::string& from, const std::string& to) {
  std::wstring wideFrom;
  std::wstring wideTo;
  // The empty checks come first because WideFromAnsi accepts empty text; the fault hook is asked
  // only for paths that convert.
  if (from.empty() || to.empty() || !WideFromAnsi(from, &wideFrom) || !WideFromAnsi(to, &wideTo)) return false;
  if (MoveFaultPlanned(from, to)) return false;
  return MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool RemoveFile(const std::string& ansiPath) {
  std::wstring wide;
  if (ansiPath.empty() || !WideFromAnsi(ansiPath, &wide)) return false;
  return DeleteFileW(wide.c_str()) != FALSE;
}

bool RemoveFileEvenIfReadOnly(const std::string& ansiPath) {
  std::wstring wide;
  if (ansiPath.empty() || !WideFromAnsi(ansiPath, &wide)) return false;
  // Only a read-only file gets its flag cleared and a second try; any other failure returns false
  // at once.
  if (DeleteFileW(wide.c_str())) return true;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) return false;
  return SetFileAttributesW(wide.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) &&
         DeleteFileW(wide.c_str());
}

bool ClearReadOnly(const std::string& ansiPath) {
  std::wstring wide;
  if (ansiPath.empty() || !WideFromAnsi(ansiPath, &wide)) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // Already writable means nothing to change; below, only the read-only bit is cleared and other
  // attributes are kept.
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return true;
  return SetFileAttributesW(wide.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) != FALSE;
}

namespace {

// UTF-8 to UTF-16; false when the text does not convert.
bool WideFromUtf8Path(const std::string& text, std::wstring* wide) {
  wide->clear();
  // Unlike WideFromAnsi, empty text fails; MB_ERR_INVALID_CHARS rejects bad UTF-8 instead of
  // substituting characters.
  if (text.empty()) return false;
  const int count =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (count <= 0) return false;
  wide->resize(static_cast<size_t>(count));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), &(*wide)[0],
                             count) == count;
}

}  // namespace

File File::OpenAlwaysUtf8(const std::string& utf8Path) {
  std::wstring wide;
  if (!WideFromUtf8Path(utf8Path, &wide)) return File();
  // Share mode 0 gives this handle the file alone; OPEN_ALWAYS creates it when missing and keeps
  // existing contents.
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return File();
  return File(reinterpret_cast<FileTraits::Handle>(h));
}

bool File::Truncate(std::uint64_t length) {
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(length);
  // The file pointer is left at `length`, which may lie past the old end.
  return SetFilePointerEx(Native(handle_.Get()), distance, nullptr, FILE_BEGIN) &&
         SetEndOfFile(Native(handle_.Get()));
}

bool MoveFileReplacingUtf8(const std::string& fromUtf8, const std::string& toUtf8) {
  std::wstring wideFrom;
  std::wstring wideTo;
  if (!WideFromUtf8Path(fromUtf8, &wideFrom) || !WideFromUtf8Path(toUtf8, &wideTo)) return false;
  return MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

}  // namespace platform
