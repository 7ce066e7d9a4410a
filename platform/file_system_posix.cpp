#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/file.h"
#include "platform/move_fault.h"

namespace platform {

const char kDirSeparator = '/';

namespace fs = std::filesystem;

namespace {

using FileHandle = ScopedHandle<FileTraits>;

FileHandle Open(const std::string& path, int flags) {
  return FileHandle(::open(path.c_str(), flags | O_CLOEXEC, 0666));
}

int Fd(const FileHandle& file) { return static_cast<int>(file.Get()); }

}  // namespace

bool CopyFileReplacing(const std::string& from, const std::string& to) {
  std::error_code ec;
  return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) && !ec;
}

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
  if (MoveFaultPlanned(from, to)) return false;
  // link + unlink refuses an existing destination, as the Windows rename does.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

CreateDirResult CreateDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return CreateDirResult::kCreated;
  return errno == EEXIST ? CreateDirResult::kAlreadyExists : CreateDirResult::kFailed;
}

bool CreateParentDirs(const std::string& path) {
  for (std::string::size_type i = 0; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    const std::string dir = path.substr(0, i);
    if (dir.empty() || dir == "." || dir == "..") continue;
    if (CreateDir(dir) == CreateDirResult::kFailed) return false;
  }
  return true;
}

bool RemoveTree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  return !ec;
}

bool CanOpenForReading(const std::string& path) {
  return Open(path, O_RDONLY).IsValid();
}

bool ReadFilePrefix(const std::string& path, std::uint32_t maxBytes, std::string* bytes) {
  const FileHandle file = Open(path, O_RDONLY);
  if (!file.IsValid()) return false;
  bytes->assign(maxBytes, '\0');
  const ssize_t got = maxBytes == 0 ? 0 : ::read(Fd(file), &(*bytes)[0], maxBytes);
  bytes->resize(got > 0 ? static_cast<size_t>(got) : 0);
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  const FileHandle file = Open(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (!file.IsValid()) return false;
  return bytes.empty() || ::write(Fd(file), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

bool SetWorkingDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

}  // namespace platform
