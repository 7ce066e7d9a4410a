#pragma once

#include <cstdint>
#include <string>

// Whole-file and directory operations of the update engine. Paths are in the
// thread's ANSI code page and relative ones are taken from the current
// directory.
namespace platform {

// The separator of directory names in paths we build ("\" on Windows).
extern const char kDirSeparator;

// Copies a file, replacing the destination if it exists.
[[nodiscard]] bool CopyFileReplacing(const std::string& from, const std::string& to);

// Renames a file; fails when `to` exists. The rename has reached the disk
// when it returns (written through), so a power cut cannot undo it.
[[nodiscard]] bool MoveFileNoReplace(const std::string& from, const std::string& to);

enum class CreateDirResult { kCreated, kAlreadyExists, kFailed };

// Creates one directory level.
[[nodiscard]] CreateDirResult CreateDir(const std::string& path);

// Creates the missing directories above the file `path`; false when one
// cannot be created.
[[nodiscard]] bool CreateParentDirs(const std::string& path);

// Deletes a directory with everything in it; true when it is gone.
bool RemoveTree(const std::string& path);

// True when the file can be opened for reading (others may do anything with
// it meanwhile).
bool CanOpenForReading(const std::string& path);

// Reads up to `maxBytes` from the start of a file, sharing all access; false
// when it cannot be opened.
[[nodiscard]] bool ReadFilePrefix(const std::string& path, std::uint32_t maxBytes, std::string* bytes);

// Creates or truncates a file, writes `bytes` and flushes them to the disk,
// sharing all access; false when any step fails.
[[nodiscard]] bool WriteWholeFile(const std::string& path, const std::string& bytes);

// Whether a file could be moved away or replaced now.
enum class ReplaceCheck {
  kFree,    // nothing holds it (or it does not exist)
  kInUse,   // another program holds it open: may pass
  kDenied,  // the file or its folder may not be changed at all
};

// Opens the file for delete without sharing, and closes it again; with
// `flush` also for writing, flushing its data to the disk first.
[[nodiscard]] ReplaceCheck CheckReplaceable(const std::string& path, bool flush);

// The bytes the caller may still write on the volume holding `path`; false
// when the system cannot tell.
[[nodiscard]] bool FreeDiskSpace(const std::string& path, std::uint64_t* bytes);

// A file's length; false when it cannot be opened.
[[nodiscard]] bool FileSize(const std::string& path, std::uint64_t* size);

// Makes `path` the current directory.
bool SetWorkingDirectory(const std::string& path);

}  // namespace platform
