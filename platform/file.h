#pragma once

#include <cstdint>
#include <string>

#include "platform/scoped_handle.h"

namespace platform {

// A native file handle (a Win32 HANDLE or a POSIX descriptor) held as an integer
// so that no system header reaches portable code.
struct FileTraits {
  using Handle = std::intptr_t;
  static Handle Invalid() { return -1; }
  static void Close(Handle handle);
};

// One open file, closed when the object goes.
class File {
 public:
  File() = default;

  // Opens an existing file for reading. Paths are in the thread's ANSI code
  // page. Other processes may go on reading the file but not write it, so a
  // file that someone holds open for writing cannot be opened.
  static File OpenForReading(const std::string& ansiPath);

  // Opens a file for reading and writing, creating it empty when it is
  // missing. The path is UTF-8. On Windows no other opener is admitted while
  // the file is open.
  static File OpenAlwaysUtf8(const std::string& utf8Path);

  // Creates a file for writing, replacing an existing one (its contents are
  // dropped). Other processes may read it meanwhile. The path is in the
  // thread's ANSI code page.
  static File CreateForWriting(const std::string& ansiPath);

  bool IsOpen() const { return handle_.IsValid(); }

  // The current length in bytes; false when it cannot be queried.
  bool Size(std::uint64_t* size) const;

  // Reads up to `capacity` bytes into `buffer`; `*got` receives the count read
  // (0 at the end of the file). False on a read error.
  bool Read(void* buffer, std::uint32_t capacity, std::uint32_t* got);

  // Cuts (or extends) the file to `length` bytes and moves the position there.
  bool Truncate(std::uint64_t length);

  // Writes all `size` bytes; false when the system takes fewer.
  bool Write(const void* data, std::uint32_t size);

  enum class SeekFrom { kStart, kCurrent, kEnd };

  // Moves the file position; `*position` receives the new one.
  bool Seek(std::int64_t offset, SeekFrom from, std::int64_t* position);

  void Close() { handle_.Reset(); }

  // Closes the file and reports whether the system completed the close
  // (on some file systems buffered data is written only then).
  bool CloseChecked();

 private:
  explicit File(FileTraits::Handle handle) : handle_(handle) {}

  ScopedHandle<FileTraits> handle_;
};

// Renames a file, replacing a file that already has the new name. UTF-8 paths.
[[nodiscard]] bool MoveFileReplacingUtf8(const std::string& fromUtf8, const std::string& toUtf8);

// Moves a file to `to`, replacing a file that is there; both in one directory
// is the intended use, where the replacement is atomic. The move has reached
// the disk when it returns (written through). ANSI code page paths.
[[nodiscard]] bool MoveFileReplacing(const std::string& from, const std::string& to);

// Deletes a file; false when it could not be deleted (or did not exist).
bool RemoveFile(const std::string& ansiPath);

// Deletes a file even when it carries the read-only attribute, which a file
// renamed away from an installation may have brought along.
bool RemoveFileEvenIfReadOnly(const std::string& ansiPath);

// Makes a file writable: clears the read-only attribute that a copy brings
// along from a read-only original (here: gives the owner write permission).
[[nodiscard]] bool ClearReadOnly(const std::string& ansiPath);

}  // namespace platform
