#include "platform/c_file.h"

namespace platform {

// "e" opens with O_CLOEXEC, so started programs do not inherit the stream.
CFile CFile::OpenForReading(const std::string& ansiPath) { return CFile(std::fopen(ansiPath.c_str(), "rbe")); }

CFile CFile::CreateForWriting(const std::string& ansiPath) { return CFile(std::fopen(ansiPath.c_str(), "wbe")); }

}  // namespace platform
