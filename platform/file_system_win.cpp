/*
 * Carries out the same file and directory operations with the ANSI Windows calls, usually opening
 * through OpenShared so readers, writers and deleters elsewhere are not blocked. CheckReplaceable
 * alone opens with no sharing, so any other handle shows up as a sharing failure it maps to
 * kInUse. Moves ask MoveFaultPlanned before touching anything.
 */
#include "platform/file_system.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "platform/file.h"
#include "platform/test_hooks.h"

namespace platform {

const char kDirSeparator = '\\';

namespace {

using FileHandle = ScopedHandle<FileTraits>;

// Opens with every kind of sharing, so that no other user of the file is
// disturbed.
FileHandle OpenShared(const std::string& path, DWORD access, DWORD disposition) {
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  return FileHandle(reinterpret_cast<FileTraits::Handle>(
      CreateFileA(path.c_str(), access, kShareAll, nullptr, disposition, 0, nullptr)));
}

HANDLE Native(const FileHandle& file) { return reinterpret_cast<HANDLE>(file.Get()); }

}  // namespace

bool CopyFileReplacing(const std::string& from, const std::string& to) {
  return CopyFileA(from.c_str(), to.c_str(), FALSE) != FALSE;
}

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
  if (MoveFaultPlanned(from, to)) return false;
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
}

CreateDirResult CreateDir(const std::string& path) {
  if (CreateDirectoryA(path.c_str(), nullptr)) return CreateDirResult::kCreated;
  return GetLastError() == ERROR_ALREADY_EXISTS ? CreateDirResult::kAlreadyExists : CreateDirResult::kFailed;
}

bool CreateParentDirs(const std::string& path) {
  for (std::string::size_type i = 0; i < path.size(); ++i) {
    if (path[i] != '\\' && path[i] != '/') continue;
    const std::string dir = path.substr(0, i);
    // "C:\a\f.txt" skips the drive "C:" and makes "C:\a"; both separators count, and the file name
    // itself is never created.
    if (dir.empty() || dir == "." || dir == ".." || dir.back() == ':') continue;
    if (CreateDir(dir) == CreateDirResult::kFailed) return false;
  }
  return true;
}

bool RemoveTree(const std::string& path) {
  // The shell wants a list of names ended by an empty one.
  std::vector<char> from(path.begin(), path.end());
  // The first zero ends the one name, the second ends the list.
  from.push_back('\0');
  from.push_back('\0');
  SHFILEOPSTRUCTA op{};
  op.hwnd = nullptr;
  op.wFunc = FO_DELETE;
  op.pFrom = from.data();
  op.pTo = nullptr;
  // These flags keep the shell from asking or showing anything; a nonzero result is failure.
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
  return SHFileOperationA(&op) == 0;
}

bool CanOpenForReading(const std::string& path) {
  return OpenShared(path, GENERIC_READ, OPEN_EXISTING).IsValid();
}

bool ReadFilePrefix(const std::string& path, std::uint32_t maxBytes, std::string* bytes) {
  const FileHandle file = OpenShared(path, GENERIC_READ, OPEN_EXISTING);
  if (!file.IsValid()) return false;
  bytes->assign(maxBytes, '\0');
  DWORD got = 0;
  // One ReadFile may return less than maxBytes; a failed read leaves an empty result but still
  // returns true.
  if (maxBytes != 0 && !ReadFile(Native(file), &(*bytes)[0], maxBytes, &got, nullptr)) got = 0;
  bytes->resize(got);
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  const FileHandle file = OpenShared(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (!file.IsValid()) return false;
  DWORD written = 0;
  if (!bytes.empty() && !WriteFile(Native(file), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
    return false;
  // Writing nothing leaves written at 0, which matches an empty input, and the file is still
  // flushed.
  return written == bytes.size() && FlushFileBuffers(Native(file)) != FALSE;
}

ReplaceCheck CheckReplaceable(const std::string& path, bool flush) {
  // DELETE access is what a rename needs; flush adds write access so FlushFileBuffers may run.
  const DWORD access = DELETE | (flush ? GENERIC_WRITE : 0);
  // Share mode 0 makes any other open handle fail this open, which is how use by others is
  // detected.
  const FileHandle file(reinterpret_cast<FileTraits::Handle>(
      CreateFileA(path.c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
  if (!file.IsValid()) {
    switch (GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        return ReplaceCheck::kFree;
      // A scanner's or indexer's handle; also what a file whose deletion is
      // still pending answers.
      case ERROR_SHARING_VIOLATION:
      case ERROR_LOCK_VIOLATION:
      case ERROR_ACCESS_DENIED:
        return ReplaceCheck::kInUse;
      default:
        return ReplaceCheck::kDenied;
    }
  }
  // A held file whose data cannot be flushed is reported as denied.
  if (flush && !FlushFileBuffers(Native(file))) return ReplaceCheck::kDenied;
  return ReplaceCheck::kFree;
}

bool FreeDiskSpace(const std::string& path, std::uint64_t* bytes) {
  ULARGE_INTEGER available{};
  // The second argument counts only the bytes open to this caller, which quotas may reduce below
  // the volume's free total.
  if (!GetDiskFreeSpaceExA(path.c_str(), &available, nullptr, nullptr)) return false;
  *bytes = available.QuadPart;
  return true;
}

bool FileSize(const std::string& path, std::uint64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // Directories are refused; the size joins two 32-bit halves: high 1, low 5 gives 4294967301.
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  *size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

bool SetWorkingDirectory(const std::string& path) { return SetCurrentDirectoryA(path.c_str()) != FALSE; }

}  // namespace platform
