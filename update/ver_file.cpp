#include "update/ver_file.h"

#include <json/value.h>

#include "integrity/binary_patch.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "update/file_in_use.h"
#include "update/manifest_paths.h"
#include "update/manifest_reading.h"
#include "update/update_manifest.h"

namespace update {

namespace {
constexpr int kAttempts = 20;
}  // namespace

VerFile::VerFile(const std::string& name, UpdateManifest* manifest)
    : manifest_(manifest), name_(name), installed_(std::make_shared<Version>("", this)), workingCopyName_(BaseName(name)) {}

bool VerFile::ParseVersions(const Json::Value& entry) {
  if (entry.empty() || manifest_ == nullptr) return false;
  targetVersion_ = manifest_->version();
  if (targetVersion_.empty()) return false;

  auto target = std::make_shared<Version>(targetVersion_, this);
  target->SetFromJson(kFileSlot, Member(entry, "file"));
  target->SetFromJson(kArchiveSlot, Member(entry, "zip"));
  versions_[targetVersion_] = target;

  // In key order, as the document's object keeps them, without copying the
  // names of every entry first.
  for (auto it = entry.begin(); it != entry.end(); ++it) {
    const std::string key = it.name();
    if (key.empty() || key == "file" || key == "zip") continue;
    // A key names a directory under "updates" where its patch is stored.
    if (!IsSafeVersionKey(key)) throw InvalidDocument("unsafe version key");
    const Json::Value& member = ReadObject(*it);
    auto version = std::make_shared<Version>(key, this);
    if (versions_.count(key) != 0) continue;
    version->SetFromJson(kFileSlot, Member(member, "file"));
    version->SetFromJson(kPatchSlot, Member(member, "patch"));
    versions_[key] = version;
  }
  return true;
}

bool VerFile::IdentifyInstalled() {
  // Only a listed size can be recognised: a file of another size needs no
  // digest, and an installation of large files changed since is not read.
  const bool measured = installed_->ScanFile(kFileSlot, name_, [this](std::uint32_t size) {
    for (const auto& [key, version] : versions_) {
      if (version && version->Slot(kFileSlot) && version->Slot(kFileSlot)->size == size) return true;
    }
    return false;
  });
  // A file that is missing or cannot be read is no version: it is fetched.
  if (!measured) return true;
  for (auto& [key, version] : versions_) {
    if (version && integrity::SameFileInfo(version->Slot(kFileSlot), installed_->Slot(kFileSlot))) {
      installed_->SetName(version->name());
      break;
    }
  }
  return true;
}

bool VerFile::NeedsUpdate() {
  const VersionRef target = Target();
  if (!target) return false;
  return !integrity::SameFileInfo(installed_->Slot(kFileSlot), target->Slot(kFileSlot));
}

template <typename Visit>
void VerFile::ForEachPatchOnward(Visit visit) {
  if (installed_->name().empty()) return;
  for (auto& [key, version] : versions_) {
    if (!version || version->SlotSize(kPatchSlot) == 0) continue;
    if (installed_->SameVersion(version.get()) || installed_->OlderThan(version.get())) visit(*version);
  }
}

std::uint32_t VerFile::PatchTotal() {
  std::uint32_t total = 0;
  ForEachPatchOnward([&total](Version& version) { total += version.SlotSize(kPatchSlot); });
  return total;
}

std::uint32_t VerFile::DownloadEstimate() {
  const VersionRef target = Target();
  if (!target) return 0;
  const std::uint32_t patches = PatchTotal();
  const std::uint32_t archive = target->SlotSize(kArchiveSlot);
  if (patches == 0) return archive != 0 ? archive : target->SlotSize(kFileSlot);
  if (archive == 0) return patches;
  return std::min(patches, archive);
}

bool VerFile::TakesPatchRoute() {
  if (installed_->name().empty()) return false;
  const VersionRef target = Target();
  const std::uint32_t patches = PatchTotal();
  return target && patches != 0 && target->SlotSize(kArchiveSlot) >= patches && target->SlotSize(kFileSlot) >= patches;
}

std::uint64_t VerFile::SpaceToPrepare() {
  const VersionRef target = Target();
  if (!target) return 0;
  const std::uint64_t size = target->SlotSize(kFileSlot);
  // The working copy, and beside it what it is made from.
  std::uint64_t space = size;
  if (TakesPatchRoute()) {
    // A patch writes the new file beside the copy it is applied to.
    const integrity::FileInfoRef current = installed_->Slot(kFileSlot);
    space += current ? current->size : 0;
    ForEachPatchOnward([&space](Version& version) { space += version.BytesStillToFetch(kPatchSlot); });
  } else if (target->SlotSize(kArchiveSlot) != 0) {
    space += target->BytesStillToFetch(kArchiveSlot) + size;  // the archive and the entry taken out of it
  } else {
    space += target->BytesStillToFetch(kFileSlot);
  }
  return space;
}

std::string VerFile::WorkingCopyPath() const {
  if (manifest_ != nullptr) manifest_->AssignWorkingCopies();
  const std::string dir = manifest_ != nullptr ? manifest_->localDir() : std::string();
  return dir + platform::kDirSeparator + workingCopyName_;
}

bool VerFile::Update() {
  const VersionRef target = Target();
  if (!target) return false;
  // A route given up because the window was closed leaves no next route to
  // start another download.
  auto stopped = [this] { return manifest_ != nullptr && manifest_->StopRequested(); };
  if (!PatchRoute(*target) && (stopped() || !ArchiveRoute(*target)) && (stopped() || !WholeFileRoute(*target)))
    return false;
  if (!integrity::SameFileInfo(installed_->Slot(kLocalSlot), target->Slot(kFileSlot))) return false;
  // A signed feed vouches for SHA-256 too: MD5 alone can be matched by a
  // forged file of the same size.
  if (manifest_ == nullptr || !manifest_->SignatureRequired()) return true;
  // A file copied in was digested both ways as it was measured; a patched one
  // is read once more.
  integrity::FileInfoRef prepared = installed_->Slot(kLocalSlot);
  if (prepared->sha256.empty())
    prepared = integrity::MeasureFile(installed_->SlotName(kLocalSlot), nullptr, integrity::Digests::kSha256);
  return prepared && prepared->sha256 == target->Slot(kFileSlot)->sha256;
}

bool VerFile::PatchRoute(Version& target) {
  if (!TakesPatchRoute()) return false;
  const integrity::FileInfoRef current = installed_->Slot(kFileSlot);
  if (!current || current->name.empty()) return false;

  const std::string workingCopy = WorkingCopyPath();
  // The patches apply to the copy as measured here, never to an earlier one.
  if (!CopyToWorkingCopy(current->name, workingCopy) || !installed_->ScanFile(kLocalSlot, workingCopy)) return false;

  // Each pass fetches the patch of the version the working copy is now. A
  // chain that goes round in circles ends after as many passes as there are
  // versions, and the archive route takes over.
  std::size_t passes = versions_.size();
  while (!installed_->SameVersion(&target) && passes-- > 0) {
    const VersionRef step = VersionOf(installed_->name());
    if (!step) break;
    if (!step->Download(kPatchSlot, kAttempts)) break;
    if (!integrity::ApplyPatch(workingCopy, step->SlotName(kLocalSlot))) break;
    // A patched copy that cannot be read again is no version at all.
    if (!installed_->ScanFile(kLocalSlot, workingCopy)) {
      installed_->Slot(kLocalSlot) = nullptr;
      break;
    }
    if (integrity::SameFileInfo(installed_->Slot(kLocalSlot), target.Slot(kFileSlot))) {
      installed_->SetName(target.name());
      break;
    }
    for (auto& [key, version] : versions_) {
      if (version && integrity::SameFileInfo(version->Slot(kFileSlot), installed_->Slot(kLocalSlot))) {
        installed_->SetName(version->name());
        break;
      }
    }
    if (installed_->SameVersion(step.get())) break;
  }
  // A file recognised under a key that is the target's number ("2.1" for
  // "2.1.0") but not its content has been patched to nothing: the next route
  // takes over.
  return installed_->SameVersion(&target) &&
         integrity::SameFileInfo(installed_->Slot(kLocalSlot), target.Slot(kFileSlot));
}

void VerFile::CorrectEstimate(Version& target, int slot) {
  const integrity::FileInfoRef record = target.Slot(slot);
  if (manifest_ == nullptr || !record) return;
  const std::uint32_t estimate = DownloadEstimate();
  if (record->size != estimate)
    manifest_->ReportProgress(static_cast<std::int32_t>(record->size - estimate), 0);
}

bool VerFile::ArchiveRoute(Version& target) {
  CorrectEstimate(target, kArchiveSlot);
  if (!target.Download(kArchiveSlot, kAttempts)) return false;
  if (!target.ExtractFile(name_)) return false;
  return target.CopyToInstalled(*installed_);
}

bool VerFile::WholeFileRoute(Version& target) {
  CorrectEstimate(target, kFileSlot);
  if (!target.Download(kFileSlot, kAttempts)) return false;
  return target.CopyToInstalled(*installed_);
}

bool VerFile::IsVersionOf(const integrity::FileInfoRef& content) {
  for (auto& [key, version] : versions_) {
    if (version && integrity::SameFileInfo(version->Slot(kFileSlot), content)) return true;
  }
  return false;
}

bool VerFile::HasPrepared() {
  const integrity::FileInfoRef& prepared = installed_->Slot(kLocalSlot);
  return prepared && !prepared->name.empty();
}

bool VerFile::Commit() {
  // A just-restarted starter waits here until its predecessor's image, kept
  // as "~.tmp", can be deleted.
  EngineOwner* const owner = manifest_ != nullptr ? manifest_->owner() : nullptr;
  for (int i = 0; i < 20; ++i) {
    if (manifest_ != nullptr)
      manifest_->ClearReplaced();
    else
      platform::RemoveFileEvenIfReadOnly(kReplacedFileName);
    if (!platform::CanOpenForReading(kReplacedFileName)) break;
    PauseEngine(owner, 500);
  }
  const integrity::FileInfoRef current = installed_->Slot(kFileSlot);
  const std::string currentPath = current ? current->name : std::string();
  const bool keepOld = !currentPath.empty() && platform::CanOpenForReading(currentPath);
  // Both pauses come before the rename, so the old file is away for no
  // longer than two calls: a process killed in between would otherwise leave
  // the installation without this file, and without its starter when the
  // file is the starter itself.
  if (keepOld) PauseEngine(owner, 100);
  PauseEngine(owner, 100);
  const std::string destination = std::string(".") + platform::kDirSeparator + name_;
  // A new file may go to a folder the installation does not have yet.
  if (!platform::CreateParentDirs(destination)) return false;
  // Each move waits out a scanner that took the file since it was checked.
  if (keepOld && !RetryWhileHeld(owner, [&] { return platform::MoveFileNoReplace(currentPath, kReplacedFileName); }))
    return false;
  const std::string prepared = installed_->SlotName(kLocalSlot);
  const bool moved = RetryWhileHeld(owner, [&] { return platform::MoveFileReplacing(prepared, destination); });
  if (moved) {
    // A read-only old file left here would make every later commit fail.
    platform::RemoveFileEvenIfReadOnly(kReplacedFileName);
    return true;
  }
  // The old file back under its name; when even that fails, "~.tmp" is its
  // only copy and must outlive this run.
  if (keepOld && !RetryWhileHeld(owner, [&] { return platform::MoveFileNoReplace(kReplacedFileName, currentPath); }) &&
      manifest_ != nullptr)
    manifest_->KeepReplacedFor(currentPath);
  return false;
}

}  // namespace update
