#include "platform/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

void FileTraits::Close(Handle handle) { ::close(static_cast<int>(handle)); }

File File::OpenForReading(const std::string& ansiPath) {
  if (ansiPath.empty()) return File();
  const int fd = ::open(ansiPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return File();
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

}  // namespace platform
