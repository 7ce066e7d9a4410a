#pragma once

#include <cstdio>
#include <string>

#include "platform/scoped_handle.h"

namespace platform {

struct CFileTraits {
  using Handle = std::FILE*;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle handle) { std::fclose(handle); }
};

// A C runtime stream opened by a narrow name (the thread's ANSI code page),
// in binary mode and not inherited by child processes. Closed when the object
// goes; Close() reports whether the runtime completed the close.
class CFile {
 public:
  CFile() = default;

  // Opens an existing file for reading ("rb").
  static CFile OpenForReading(const std::string& ansiPath);

  // Creates or truncates a file for writing ("wb"); the file is left
  // writable.
  static CFile CreateForWriting(const std::string& ansiPath);

  bool IsOpen() const { return file_.IsValid(); }
  std::FILE* Get() const { return file_.Get(); }

  // Closes the stream; false when the runtime reports an error (such as
  // buffered data that could not be written).
  bool Close() {
    if (!file_.IsValid()) return false;
    return std::fclose(file_.Release()) == 0;
  }

 private:
  explicit CFile(std::FILE* file) : file_(file) {}

  ScopedHandle<CFileTraits> file_;
};

}  // namespace platform
