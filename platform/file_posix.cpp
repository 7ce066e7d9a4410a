/*
 * Implements File and its helpers for POSIX. The descriptor is kept in the integer handle, and
 * each open sets O_CLOEXEC. Reads and writes retry when interrupted, and a move is a rename
 * followed by a sync of the target's directory. No sharing restriction is applied here; only the
 * refusal to open a directory matches Windows.
 */
#include "platform/file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/directory_sync_posix.h"
#include "platform/test_hooks.h"

namespace platform {

void FileTraits::Close(Handle handle) { ::close(static_cast<int>(handle)); }

File File::OpenForReading(const std::string& ansiPath) {
  if (ansiPath.empty()) return File();
  const int fd = ::open(ansiPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return File();
  // The descriptor is wrapped first, so the early return below closes it.
  File file(fd);
  // Windows refuses to open a directory as a file; do the same.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return File();
  return file;
}

bool File::Size(std::uint64_t* size) const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_.Get()), &st) != 0) return false;
  *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool File::Read(void* buffer, std::uint32_t capacity, std::uint32_t* got) {
  ssize_t n;
  do {
    n = ::read(static_cast<int>(handle_.Get()), buffer, capacity);
  } while (n < 0 && errno == EINTR);
  *got = n > 0 ? static_cast<std::uint32_t>(n) : 0;
  return n >= 0;
}

File File::CreateForWriting(const std::string& ansiPath) {
  if (ansiPath.empty()) return File();
  // The process umask reduces mode 0666.
  const int fd = ::open(ansiPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return File();
  return File(fd);
}

bool File::Write(const void* data, std::uint32_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(static_cast<int>(handle_.Get()), bytes, size);
    // An interrupted write is retried, and a write of zero bytes counts as failure, so the loop
    // cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::uint32_t>(n);
  }
  return true;
}

bool File::Seek(std::int64_t offset, SeekFrom from, std::int64_t* position) {
  const int whence = from == SeekFrom::kStart ? SEEK_SET : from == SeekFrom::kCurrent ? SEEK_CUR : SEEK_END;
  const off_t result = ::lseek(static_cast<int>(handle_.Get()), static_cast<off_t>(offset), whence);
  if (result < 0) return false;
  *position = static_cast<std::int64_t>(result);
  return true;
}

bool File::CloseChecked() {
  if (!handle_.IsValid()) return false;
  // Release takes the descriptor out of the handle first, so the handle never closes it a second
  // time.
  return ::close(static_cast<int>(handle_.Release())) == 0;
}

bool MoveFileReplacing(const std::string& from, const std::string& to) {
  // MoveFaultPlanned is consulted first; when it returns true, no rename is attempted.
  if (MoveFaultPlanned(from, to) || from.empty() || to.empty() || std::rename(from.c_str(), to.c_str()) != 0)
    return false;
  // The new name reaches the disk, as a move written through does.
  SyncDirectoryOf(to);
  return true;
}

bool RemoveFile(const std::string& ansiPath) { return !ansiPath.empty() && ::unlink(ansiPath.c_str()) == 0; }

// A file's own mode does not stop its deletion here.
bool RemoveFileEvenIfReadOnly(const std::string& ansiPath) { return RemoveFile(ansiPath); }

bool ClearReadOnly(const std::string& ansiPath) {
  struct stat info {};
  if (ansiPath.empty() || ::stat(ansiPath.c_str(), &info) != 0) return false;
  // Only the owner's write bit is added and the other permission bits are kept; a file the owner
  // can already write is left unchanged.
  return (info.st_mode & S_IWUSR) != 0 || ::chmod(ansiPath.c_str(), (info.st_mode & 07777) | S_IWUSR) == 0;
}

File File::OpenAlwaysUtf8(const std::string& utf8Path) {
  if (utf8Path.empty()) return File();
  // There is no O_TRUNC, so an existing file keeps its contents.
  const int fd = ::open(utf8Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return File();
  File file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return File();
  return file;
}

bool File::Truncate(std::uint64_t length) {
  const int fd = static_cast<int>(handle_.Get());
  return ::ftruncate(fd, static_cast<off_t>(length)) == 0 &&
         ::lseek(fd, static_cast<off_t>(length), SEEK_SET) == static_cast<off_t>(length);
}

bool MoveFileReplacingUtf8(const std::string& fromUtf8, const std::string& toUtf8) {
  return MoveFileReplacing(fromUtf8, toUtf8);
}

}  // namespace platform
