/*
 * Carries out the engine's file and directory operations with POSIX calls and std::filesystem,
 * holding descriptors in FileHandle so each return closes them. A rename that must not replace
 * becomes link then unlink, made durable by fsyncing both names' directories through
 * SyncDirectoryOf, and every move first asks MoveFaultPlanned.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/file.h"
#include "platform/directory_sync_posix.h"
#include "platform/test_hooks.h"

namespace platform {

const char kDirSeparator = '/';

namespace fs = std::filesystem;

namespace {

using FileHandle = ScopedHandle<FileTraits>;

// O_CLOEXEC keeps descriptors out of started programs; 0666 applies only with O_CREAT, narrowed by
// the umask.
FileHandle Open(const std::string& path, int flags) {
  return FileHandle(::open(path.c_str(), flags | O_CLOEXEC, 0666));
}

int Fd(const FileHandle& file) { return static_cast<int>(file.Get()); }

// "a/b/c" gives "a/b", "/c" gives "/", and a bare "c" gives ".".
std::string ParentDir(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// Fsyncing the directory writes its entries, so a new or removed name survives a power cut.
bool SyncDirectoryOf(const std::string& path) {
  const FileHandle dir = Open(ParentDir(path), O_RDONLY | O_DIRECTORY);
  return dir.IsValid() && ::fsync(Fd(dir)) == 0;
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
  std::error_code ec;
  return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) && !ec;
}

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
  if (MoveFaultPlanned(from, to)) return false;
  // link + unlink refuses an existing destination, as the Windows rename does.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  // Both names' folders reach the disk, as a rename written through does.
  SyncDirectoryOf(to);
  // Within one directory the sync above already covers both names.
  if (ParentDir(from) != ParentDir(to)) SyncDirectoryOf(from);
  return true;
}

CreateDirResult CreateDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return CreateDirResult::kCreated;
  return errno == EEXIST ? CreateDirResult::kAlreadyExists : CreateDirResult::kFailed;
}

bool CreateParentDirs(const std::string& path) {
  // Creates each prefix before a '/', shallowest first: "a/b/f.txt" makes "a" then "a/b", never
  // the file itself.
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
  // Only the error code decides; a path that does not exist counts as gone.
  fs::remove_all(path, ec);
  return !ec;
}

bool CanOpenForReading(const std::string& path) {
  return Open(path, O_RDONLY).IsValid();
}

bool ReadFilePrefix(const std::string& path, std::uint32_t maxBytes, std::string* bytes) {
  const FileHandle file = Open(path, O_RDONLY);
  if (!file.IsValid()) return false;
  // A single read may return fewer than maxBytes; a read error still returns true, with an empty
  // result.
  bytes->assign(maxBytes, '\0');
  const ssize_t got = maxBytes == 0 ? 0 : ::read(Fd(file), &(*bytes)[0], maxBytes);
  bytes->resize(got > 0 ? static_cast<size_t>(got) : 0);
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  const FileHandle file = Open(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (!file.IsValid()) return false;
  if (!bytes.empty() && ::write(Fd(file), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    return false;
  // An empty write still syncs the truncation.
  return ::fsync(Fd(file)) == 0;
}

ReplaceCheck CheckReplaceable(const std::string& path, bool flush) {
  struct stat info {};
  // A missing file is free; any other stat failure denies.
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? ReplaceCheck::kFree : ReplaceCheck::kDenied;
  // Nothing here holds a file against its rename; the folder must let it go.
  if (::access(ParentDir(path).c_str(), W_OK | X_OK) != 0) return ReplaceCheck::kDenied;
  if (!flush) return ReplaceCheck::kFree;
  const FileHandle file = Open(path, O_WRONLY);
  return file.IsValid() && ::fsync(Fd(file)) == 0 ? ReplaceCheck::kFree : ReplaceCheck::kDenied;
}

bool FreeDiskSpace(const std::string& path, std::uint64_t* bytes) {
  struct statvfs volume {};
  if (::statvfs(path.c_str(), &volume) != 0) return false;
  *bytes = static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
  return true;
}

bool FileSize(const std::string& path, std::uint64_t* size) {
  struct stat info {};
  // stat follows links; a directory or other non-regular file is a failure.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  *size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool SetWorkingDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

}  // namespace platform
