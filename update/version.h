#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "integrity/file_info.h"

namespace Json {
class Value;
}

namespace update {

class VerFile;

// Slots of a Version.
enum Slot : int {
  kFileSlot = 0,     // the file of this version ("file")
  kArchiveSlot = 1,  // the archive holding the newest file ("zip")
  kPatchSlot = 2,    // the patch leading away from this version ("patch")
  kLocalSlot = 3,    // a file on disk: a download, an extraction, a prepared copy
  kSlotCount = 4,
};

// One version of one file: its records by slot and its local directory.
class Version {
 public:
  // `owner` may be null (a free-standing version, used by tests).
  Version(const std::string& name, VerFile* owner);
  virtual ~Version() = default;

  // Fills a slot from a manifest file object ({"name", "size", "md5"}); the
  // record's name is the download URL. False when the object is empty, this
  // version has no name or no manifest, or the slot already holds a record.
  // Throws InvalidDocument when a member breaks the reading rules.
  bool SetFromJson(int slot, const Json::Value& object);

  // The record in a slot, inserting an empty entry when the slot is missing.
  integrity::FileInfoRef& Slot(int slot) { return slots_.at(static_cast<std::size_t>(slot)); }
  std::string SlotName(int slot);
  std::uint32_t SlotSize(int slot);

  // Compare version numbers; an empty other gives false.
  bool SameVersion(const Version* other) const;
  bool OlderThan(const Version* other) const;

  // Measures the file at `path` into the slot; false (slot untouched) when
  // it cannot be measured. With `digestWanted`, the digests are taken only
  // when it says so for the file's size.
  [[nodiscard]] bool ScanFile(int slot, const std::string& path,
                const std::function<bool(std::uint32_t)>& digestWanted = nullptr,
                integrity::Digests digests = integrity::Digests::kMd5);

  // Where `slot`'s download is stored: a patch as "<installation path>.patch"
  // and a whole file under its installation path, both in this version's
  // directory; an archive under its path on the server below the version.
  // Empty when this version has no directory or the slot no record.
  std::string DownloadPath(int slot);

  // The bytes of `slot`'s record that are not yet on the disk: all of them,
  // less a complete download or the partial data kept for resuming.
  std::uint64_t BytesStillToFetch(int slot);

  // Fetches the record in `slot` into this version's directory, reusing a
  // complete earlier download; true when a file lies at the target path
  // afterwards and was measured into slot 3. A patch or an archive must also
  // match its record's size and MD5 (and SHA-256 when the manifest needs a
  // signature) before anything decodes it; a whole file is checked only
  // once prepared.
  [[nodiscard]] bool Download(int slot, int attempts);

  // Takes the entry `wantedName` out of the archive measured in slot 3 into
  // this version's directory, only when the entry's declared size is the
  // size of this version's "file" record; slot 3 then describes the
  // extracted file.
  [[nodiscard]] bool ExtractFile(const std::string& wantedName);

  // Copies slot 3's file into `installed`'s working copy and measures it
  // into `installed`'s slot 3 (with its SHA-256 too for a signed feed).
  bool CopyToInstalled(Version& installed);

  const std::string& name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  // The manifest's local directory, and below it a directory of the
  // version's own when the version was made with a name (the installed copy
  // has none); empty without a manifest. Made when asked for: most versions
  // of a large installation never need it.
  std::string dir() const;
  VerFile* owner() const { return owner_; }

 private:
  VerFile* owner_;
  std::string name_;
  bool ownDir_;
  // A fixed array, not a map: every file of a large installation has two
  // or more versions, and their slots are read on every pass.
  std::array<integrity::FileInfoRef, kSlotCount> slots_;
};

using VersionRef = std::shared_ptr<Version>;

// Copies a file to a working copy, replacing it, and makes the copy writable.
bool CopyToWorkingCopy(const std::string& from, const std::string& workingCopy);

}  // namespace update
