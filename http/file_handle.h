#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"

namespace http {

// The one file a download stream works on (its partial file), opened for
// reading and writing with no other opener admitted.
class FileHandle {
 public:
  // Opens `utf8Path`, creating it empty when it is missing; closes a file
  // held before.
  bool Open(const std::string& utf8Path);
  bool IsOpen() const { return file_.IsOpen(); }

  // The file's length; false when it cannot be queried.
  bool Size(std::uint64_t* size) const;

  // True only when exactly `count` bytes were read.
  bool Read(void* buffer, std::uint32_t count);

  // True only when all `count` bytes were written at the current position.
  bool Write(const void* data, std::uint32_t count);

  // Moves the position to the end, where the next Write appends.
  bool SeekToEnd();

  // Drops the whole content; the next Write starts the file anew.
  bool Truncate();

  void Close() { file_.Close(); }

 private:
  platform::File file_;
};

}  // namespace http
