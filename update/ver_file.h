#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "update/version.h"

namespace update {

class UpdateManifest;

// One file of the installation: the versions the manifest lists for it and
// the installed copy, which is recognised as one of them and, while the file
// is updated, holds the prepared replacement in its slot 3.
class VerFile {
 public:
  VerFile(const std::string& name, UpdateManifest* manifest);
  virtual ~VerFile() = default;

  // Builds the versions from a "files" entry; the manifest recognises the
  // installed file beside its reading of the list. Throws InvalidDocument on
  // a member that breaks the reading rules.
  [[nodiscard]] bool ParseVersions(const Json::Value& entry);

  // Measures the installed file (by its name) into the installed copy's
  // slot 0 and names the installed copy after the first version, in key
  // order, with the same size and digest.
  bool IdentifyInstalled();

  // Inserting look-ups of the target (newest) version and of any version.
  VersionRef& Target() { return VersionOf(targetVersion_); }
  VersionRef& VersionOf(const std::string& version) { return versions_[version]; }

  bool NeedsUpdate();
  // Bytes of the patches from the installed version on; 0 when unknown.
  std::uint32_t PatchTotal();
  // Bytes expected to be fetched for this file.
  std::uint32_t DownloadEstimate();
  // Bytes that preparing this file still writes to the disk: the downloads
  // not complete yet, what is extracted or patched, the working copy.
  std::uint64_t SpaceToPrepare();

  // Prepares and verifies the replacement (patch, archive or whole file).
  [[nodiscard]] bool Update();
  // One of the versions listed for this file has this size and MD5.
  bool IsVersionOf(const integrity::FileInfoRef& content);
  // The installed copy's slot 3 holds a prepared file.
  bool HasPrepared();
  // Puts the prepared file in place, keeping the old one as "~.tmp" until
  // the new one is there and restoring it when the move fails.
  [[nodiscard]] bool Commit();

  // Where the replacement is prepared: the working directory and a name of
  // this file's own (its base name unless another file shares it).
  std::string WorkingCopyPath() const;
  void SetWorkingCopyName(const std::string& name) { workingCopyName_ = name; }

  const std::string& name() const { return name_; }
  UpdateManifest* manifest() const { return manifest_; }
  const VersionRef& installed() const { return installed_; }
  std::map<std::string, VersionRef>& versions() { return versions_; }
  const std::string& targetVersion() const { return targetVersion_; }

 private:
  // Calls `visit` with each version whose patch leads on from the installed
  // one (its own and those of later versions); none when it is unrecognised.
  template <typename Visit>
  void ForEachPatchOnward(Visit visit);
  // Patches cost no more than the archive and the whole file, and the
  // installed file is one they start from.
  bool TakesPatchRoute();
  bool PatchRoute(Version& target);
  bool ArchiveRoute(Version& target);
  bool WholeFileRoute(Version& target);
  void CorrectEstimate(Version& target, int slot);

  UpdateManifest* manifest_;
  std::string name_;
  std::string targetVersion_;
  VersionRef installed_;
  std::map<std::string, VersionRef> versions_;
  std::string workingCopyName_;
};

using VerFileRef = std::shared_ptr<VerFile>;

}  // namespace update
