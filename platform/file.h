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

  bool IsOpen() const { return handle_.IsValid(); }

  // The current length in bytes; false when it cannot be queried.
  bool Size(std::uint64_t* size) const;

  // Reads up to `capacity` bytes into `buffer`; `*got` receives the count read
  // (0 at the end of the file). False on a read error.
  bool Read(void* buffer, std::uint32_t capacity, std::uint32_t* got);

  void Close() { handle_.Reset(); }

 private:
  explicit File(FileTraits::Handle handle) : handle_(handle) {}

  ScopedHandle<FileTraits> handle_;
};

}  // namespace platform
