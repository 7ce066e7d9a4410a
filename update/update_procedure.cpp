#include "update/update_procedure.h"

#include <vector>

#include "platform/file.h"
#include "platform/file_system.h"
#include "update/disk_room.h"
#include "update/feed_floor.h"
#include "update/file_in_use.h"
#include "update/step_texts.h"
#include "update/update_manifest.h"

namespace update {

namespace {

// What the last step of putting `files` in place needs first: each file the
// commits move can be moved now (waiting out a scanner that holds one), each
// prepared file is on the disk, and a starter with a key has recorded the
// manifest it is about to install, so that no failure from here on lets an
// older one in. Moves nothing.
bool ReadyToPutInPlace(UpdateManifest& manifest, const std::vector<VerFileRef>& files) {
  std::vector<FileToReplace> moved;
  for (const VerFileRef& file : files) {
    moved.push_back({file->installed()->SlotName(kLocalSlot), true});
    moved.push_back({file->name(), false});
    const std::string current = file->installed()->SlotName(kFileSlot);
    if (!current.empty() && current != file->name()) moved.push_back({current, false});
  }
  if (!WaitUntilReplaceable(std::move(moved), manifest.owner())) return false;
  return !manifest.SignatureRequired() || RaiseFeedFloor({manifest.version(), manifest.signedAt()});
}

// Runs the steps; the outcome it returns is left by the caller.
std::int32_t Procedure(UpdateHost& host, const std::string& manifestUrl, RunCounts* counts,
                       const std::string& publicKey) {
  std::string installedVersion;
  const bool installed = ReadInstalledVersion(&installedVersion);
  if (installed) host.SetVersionText(installedVersion);

  // What a failure leaves: nothing when the user cancelled; the installed
  // program when there is one; otherwise the error.
  auto fail = [&](std::int32_t error) {
    if (host.StopRequested()) return static_cast<std::int32_t>(DoNothing);
    return installed ? static_cast<std::int32_t>(LaunchMain) : error;
  };

  UpdateManifest manifest(kWorkDirName, manifestUrl, &host);
  manifest.RequireSignature(publicKey);
  // Counted on every way out, before the manifest goes.
  struct Counter {
    const UpdateManifest& manifest;
    RunCounts* counts;
    ~Counter() {
      if (counts != nullptr) *counts = RunCounts{manifest.FileCount(), manifest.EntryVisits()};
    }
  } counter{manifest, counts};
  // A failure while files are prepared: on a disk found full (another
  // program took the space, or a route needed more than planned) the run
  // takes back what it wrote, so the installed program does not start on a
  // disk its updater filled.
  auto failPreparing = [&](std::int32_t error) {
    if (!RoomFor(0)) {
      manifest.RemoveWorkDir();
      return fail(NoWriteAccess);
    }
    return fail(error);
  };
  if (!manifest.LoadManifest("updates.json")) return fail(BadUpdateData);
  if (manifest.HoldBack()) {
    manifest.RemoveWorkDir();
    return LaunchMain;
  }
  manifest.ClearLeftovers();

  const VerFileRef self = manifest.FileByName(kSelfFileName);
  if (!self) return fail(BadUpdateData);
  if (self->NeedsUpdate()) {
    host.SetStep(IDS_SELF_UPDATING);
    host.ResetProgress(self->DownloadEstimate());
    host.ReportProgress(0, 0);
    // Nothing is fetched for an update the disk has no room for.
    if (!RoomFor(self->SpaceToPrepare())) return fail(NoWriteAccess);
    if (!self->Update()) return failPreparing(BadUpdateData);
    if (!ReadyToPutInPlace(manifest, {self})) return fail(NoWriteAccess);
    if (!self->Commit()) return fail(NoWriteAccess);
    return RestartStarter;
  }

  const std::uint32_t total = manifest.TotalDownloadSize();
  if (total != 0) {
    host.SetStepWithDetail(IDS_INSTALLING_VERSION, manifest.version());
    host.ResetProgress(total);
    host.ReportProgress(0, 0);
  }
  std::uint64_t space = 0;
  for (std::int32_t i = 0; i < manifest.FileCount(); ++i) {
    const VerFileRef file = manifest.FileAt(i);
    if (file && file->NeedsUpdate()) space += file->SpaceToPrepare();
  }
  if (!RoomFor(space)) return fail(NoWriteAccess);
  for (std::int32_t i = 0; i < manifest.FileCount(); ++i) {
    const VerFileRef file = manifest.FileAt(i);
    if (!file) continue;
    if (file->NeedsUpdate()) {
      if (!file->Update()) return failPreparing(BadUpdateData);
      host.Pause(500);
    }
    if (host.StopRequested()) return DoNothing;
  }

  std::vector<VerFileRef> prepared;
  for (std::int32_t i = 0; i < manifest.FileCount(); ++i) {
    const VerFileRef file = manifest.FileAt(i);
    if (file && file->HasPrepared()) prepared.push_back(file);
  }
  // A file still held, or an installation that may not be changed: nothing
  // is moved, and the installation with its version file stays as it is.
  if (!ReadyToPutInPlace(manifest, prepared)) return fail(NoWriteAccess);
  platform::RemoveFile(kVersionFileName);
  for (const VerFileRef& file : prepared) {
    // Files may already be half replaced: never fall back to launching.
    if (!file->Commit()) return host.StopRequested() ? DoNothing : NoWriteAccess;
    host.Pause(100);
  }
  manifest.RemoveWorkDir();
  manifest.RemoveListed();
  manifest.RunListed();
  // Everything is in place but the record of it: a scanner may hold the
  // file for a moment; a record that cannot be written is an error, since
  // the next run would take the installation for a broken one.
  const std::string version = manifest.version();
  if (!RetryWhileHeld(&host, [&version] { return platform::WriteWholeFile(kVersionFileName, version); }))
    return NoWriteAccess;
  return LaunchMain;
}

}  // namespace

std::int32_t RunUpdateProcedure(UpdateHost& host, const std::string& manifestUrl, const std::string& publicKey,
                                RunCounts* counts) {
  // The manifest is gone (and "~.tmp" with it) before the outcome is left.
  const std::int32_t outcome = Procedure(host, manifestUrl, counts, publicKey);
  host.SetOutcome(outcome);
  return outcome;
}

}  // namespace update
