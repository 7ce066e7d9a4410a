#include "update/version.h"

#include <json/value.h>

#include "integrity/archive_entry.h"
#include "http/download_with_retries.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "update/disk_room.h"
#include "update/download_progress.h"
#include "update/manifest_paths.h"
#include "update/manifest_reading.h"
#include "update/update_manifest.h"
#include "update/ver_file.h"
#include "update/version_number.h"

namespace update {

Version::Version(const std::string& name, VerFile* owner) : owner_(owner), name_(name), ownDir_(!name.empty()) {}

std::string Version::dir() const {
  if (owner_ == nullptr || owner_->manifest() == nullptr) return std::string();
  const std::string& local = owner_->manifest()->localDir();
  return ownDir_ ? local + platform::kDirSeparator + name_ : local;
}

bool Version::SetFromJson(int slot, const Json::Value& object) {
  const Json::Value& checked = ReadObject(object);
  if (checked.empty() || name_.empty() || owner_ == nullptr || owner_->manifest() == nullptr) return false;
  auto record = std::make_shared<integrity::FINFO>();
  record->size = ReadSize(Member(checked, "size"));
  record->md5 = ReadText(Member(checked, "md5"));
  // Signed feeds add it; a starter without a key reads nothing else from it.
  const Json::Value& sha256 = Member(checked, "sha256");
  if (sha256.isString()) record->sha256 = sha256.asString();
  const std::string fileName = ReadText(Member(checked, "name"));
  // The file's name becomes a path under this version's directory when it
  // is downloaded: it must stay inside it.
  if (!fileName.empty() && !IsSafeInstallPath(fileName)) throw InvalidDocument("unsafe file name");
  const std::string& link = owner_->manifest()->baseUrl();
  record->name.reserve(link.size() + name_.size() + 1 + fileName.size());
  record->name.append(link).append(name_).append(1, '/').append(fileName);
  integrity::FileInfoRef& entry = Slot(slot);
  if (entry) return false;
  entry = record;
  return true;
}

std::string Version::SlotName(int slot) {
  const integrity::FileInfoRef& record = Slot(slot);
  return record ? record->name : std::string();
}

std::uint32_t Version::SlotSize(int slot) {
  const integrity::FileInfoRef& record = Slot(slot);
  return record ? record->size : 0;
}

bool Version::SameVersion(const Version* other) const {
  return other != nullptr && VersionNumber::Parse(name_).SameVersion(VersionNumber::Parse(other->name_));
}

bool Version::OlderThan(const Version* other) const {
  return other != nullptr && VersionNumber::Parse(name_).OlderThan(VersionNumber::Parse(other->name_));
}

bool Version::ScanFile(int slot, const std::string& path, const std::function<bool(std::uint32_t)>& digestWanted,
                       integrity::Digests digests) {
  integrity::FileInfoRef record = integrity::MeasureFile(path, digestWanted, digests);
  if (!record) return false;
  Slot(slot) = std::move(record);
  return true;
}

std::string Version::DownloadPath(int slot) {
  const std::string dir = this->dir();  // empty without a manifest
  if (dir.empty()) return std::string();
  const integrity::FileInfoRef& record = Slot(slot);
  if (!record || record->name.empty()) return std::string();
  const std::string base = dir + platform::kDirSeparator;
  // Files of one base name in different folders must never share a download
  // or its partial data, so patches and whole files are stored under the
  // installation path they are for, whatever the manifest calls them.
  if (slot == kPatchSlot) return base + owner_->name() + ".patch";
  if (slot != kArchiveSlot) return base + owner_->name();
  // An archive may serve several files: it is stored under its name on the
  // server below the version (its URL, checked when it was read), so each
  // archive is fetched once. A name that ends in a folder names no file.
  const std::string prefix = owner_->manifest()->baseUrl() + name_ + "/";
  if (record->name.compare(0, prefix.size(), prefix) != 0) return std::string();
  const std::string relative = record->name.substr(prefix.size());
  if (relative.empty() || relative.back() == '/' || relative.back() == '\\') return std::string();
  return base + relative;
}

std::uint64_t Version::BytesStillToFetch(int slot) {
  const std::uint64_t size = SlotSize(slot);
  const std::string target = DownloadPath(slot);
  if (target.empty()) return size;
  std::uint64_t held = 0;
  if (platform::FileSize(target, &held) && held == size) return 0;
  // A resumed transfer only adds to its partial data.
  if (platform::FileSize(target + ".tmp", &held) && held <= size) return size - held;
  return size;
}

bool Version::Download(int slot, int attempts) {
  if (owner_ == nullptr || owner_->manifest() == nullptr) return false;
  const integrity::FileInfoRef record = Slot(slot);
  if (!record || record->name.empty()) return false;
  const std::string target = DownloadPath(slot);
  if (target.empty() || !platform::CreateParentDirs(target)) return false;

  // A patch or an archive reaches its decoder only as the very file its
  // record names, by size and MD5, and with a key by SHA-256 too: decoding
  // is no place to meet a damaged or forged file. A whole file is decoded
  // by nothing and is checked once prepared.
  const bool decoded = slot != kFileSlot;
  const bool vouched = decoded && owner_->manifest()->SignatureRequired();
  auto measure = [&] {
    return ScanFile(kLocalSlot, target, nullptr,
                    vouched ? integrity::Digests::kMd5AndSha256 : integrity::Digests::kMd5);
  };
  auto recorded = [&] {
    const integrity::FileInfoRef& local = Slot(kLocalSlot);
    return integrity::SameFileInfo(local, record) && (!vouched || local->sha256 == record->sha256);
  };

  // Already here and complete: shared archives and repeated runs fetch once.
  if (measure() && recorded()) return true;

  // Progress goes to the manifest's owner, whose report also sets the pace
  // of the polls; bytes resumed from an earlier run count once, on the
  // first attempt.
  class Reporter : public http::DownloadObserver {
   public:
    explicit Reporter(UpdateManifest& manifest) : manifest_(manifest) {}
    // A disk that another program filled fails every attempt at its first
    // write: the server is not asked twenty times for nothing.
    bool StopRequested() override { return manifest_.StopRequested() || !RoomFor(0); }
    void Held(int attempt, std::uint32_t bytes, bool starting) override {
      if (!starting || attempt == 0) manifest_.ReportProgress(0, progress_.Advance(bytes));
    }
    void AttemptEnded(int, bool, const std::string&) override {}
    void Pause(std::uint32_t milliseconds) override { PauseEngine(manifest_.owner(), milliseconds); }

   private:
    UpdateManifest& manifest_;
    DownloadProgress progress_;
  } reporter(*owner_->manifest());
  // No more than the file's size is taken from a server that goes on.
  if (http::DownloadWithRetries(target, record->name, attempts, record->size, reporter) ==
      http::DownloadResult::kStopped)
    return false;
  // A refused file goes the way of a failed download: the next route.
  return measure() && (!decoded || recorded());
}

bool Version::ExtractFile(const std::string& wantedName) {
  const integrity::FileInfoRef archive = Slot(kLocalSlot);
  const integrity::FileInfoRef file = Slot(kFileSlot);
  if (!archive || archive->name.empty() || !file) return false;
  std::string output = dir() + platform::kDirSeparator + wantedName;
  // An entry in a sub-directory goes to the same sub-directory here.
  if (!platform::CreateParentDirs(output)) return false;
  // Only an entry of the file's recorded size is written out: one that
  // declares more is refused before it can fill the disk.
  if (integrity::ExtractArchiveEntry(archive->name, wantedName, output, file->size) !=
      integrity::ExtractResult::kExtracted)
    return false;
  return ScanFile(kLocalSlot, output);
}

bool CopyToWorkingCopy(const std::string& from, const std::string& workingCopy) {
  // A copy of a read-only file is read-only too, and on Windows the patch's
  // last move and the next copy over it would then fail.
  return platform::CopyFileReplacing(from, workingCopy) && platform::ClearReadOnly(workingCopy);
}

bool Version::CopyToInstalled(Version& installed) {
  const integrity::FileInfoRef local = Slot(kLocalSlot);
  if (!local || local->name.empty() || installed.owner() == nullptr) return false;
  const std::string destination = installed.owner()->WorkingCopyPath();
  if (!CopyToWorkingCopy(local->name, destination)) return false;
  // A signed feed's prepared file is checked by SHA-256 too: one pass takes
  // both digests.
  const bool signedFeed = owner_ != nullptr && owner_->manifest() != nullptr && owner_->manifest()->SignatureRequired();
  return installed.ScanFile(kLocalSlot, destination, nullptr,
                            signedFeed ? integrity::Digests::kMd5AndSha256 : integrity::Digests::kMd5);
}

}  // namespace update
