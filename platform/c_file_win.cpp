#include "platform/c_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace platform {
namespace {

// The runtime's fopen has no portable way to ask for a handle that child
// processes do not inherit; _open has _O_NOINHERIT.
std::FILE* OpenStream(const std::string& ansiPath, int flags, const char* mode) {
  const int fd = _open(ansiPath.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = _fdopen(fd, mode);
  if (file == nullptr) _close(fd);
  return file;
}

}  // namespace

CFile CFile::OpenForReading(const std::string& ansiPath) { return CFile(OpenStream(ansiPath, _O_RDONLY, "rb")); }

CFile CFile::CreateForWriting(const std::string& ansiPath) {
  return CFile(OpenStream(ansiPath, _O_WRONLY | _O_CREAT | _O_TRUNC, "wb"));
}

}  // namespace platform
