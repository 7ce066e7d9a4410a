/*
 * Wraps a platform file opened with open-always semantics; each operation returns false without
 * touching anything while no file is open.
 */
#include "http/file_handle.h"

namespace http {

bool FileHandle::Open(const std::string& utf8Path) {
  file_ = platform::File::OpenAlwaysUtf8(utf8Path);
  return file_.IsOpen();
}

bool FileHandle::Size(std::uint64_t* size) const { return file_.IsOpen() && file_.Size(size); }

bool FileHandle::Read(void* buffer, std::uint32_t count) {
  std::uint32_t got = 0;
  // A short read counts as a failure, so true means all count bytes arrived.
  return file_.IsOpen() && file_.Read(buffer, count, &got) && got == count;
}

bool FileHandle::Write(const void* data, std::uint32_t count) { return file_.IsOpen() && file_.Write(data, count); }

bool FileHandle::SeekToEnd() {
  std::int64_t position = 0;
  // Only success matters here; the end position it reports is discarded.
  return file_.IsOpen() && file_.Seek(0, platform::File::SeekFrom::kEnd, &position);
}

bool FileHandle::Truncate() { return file_.IsOpen() && file_.Truncate(0); }

}  // namespace http
