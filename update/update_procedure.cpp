#include "update/update_procedure.h"

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "update/update_manifest.h"

namespace update {

namespace {

constexpr std::uint32_t kSelfUpdatingText = 202;
constexpr std::uint32_t kInstallingVersionText = 203;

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

  UpdateManifest manifest("updates", manifestUrl, &host);
  manifest.RequireSignature(publicKey);
  // Counted on every way out, before the manifest goes.
  struct Counter {
    const UpdateManifest& manifest;
    RunCounts* counts;
    ~Counter() {
      if (counts != nullptr) *counts = RunCounts{manifest.FileCount(), manifest.EntryVisits()};
    }
  } counter{manifest, counts};
  if (!manifest.LoadManifest("updates.json")) return fail(BadUpdateData);
  if (manifest.HoldBack()) {
    manifest.RemoveWorkDir();
    return LaunchMain;
  }
  manifest.ClearLeftovers();

  const VerFileRef self = manifest.FileByName(kSelfFileName);
  if (!self) return fail(BadUpdateData);
  if (self->NeedsUpdate()) {
    host.SetStep(kSelfUpdatingText);
    host.ResetProgress(self->DownloadEstimate());
    host.ReportProgress(0, 0);
    if (!self->Update()) return fail(BadUpdateData);
    if (!self->Commit()) return fail(NoWriteAccess);
    return RestartStarter;
  }

  const std::uint32_t total = manifest.TotalDownloadSize();
  if (total != 0) {
    host.SetStepWithDetail(kInstallingVersionText, manifest.version());
    host.ResetProgress(total);
    host.ReportProgress(0, 0);
  }
  for (std::int32_t i = 0; i < manifest.FileCount(); ++i) {
    const VerFileRef file = manifest.FileAt(i);
    if (!file) continue;
    if (file->NeedsUpdate()) {
      if (!file->Update()) return fail(BadUpdateData);
      platform::SleepMs(500);
    }
    if (host.StopRequested()) return DoNothing;
  }

  platform::RemoveFile(kVersionFileName);
  for (std::int32_t i = 0; i < manifest.FileCount(); ++i) {
    const VerFileRef file = manifest.FileAt(i);
    if (!file || !file->HasPrepared()) continue;
    // Files may already be half replaced: never fall back to launching.
    if (!file->Commit()) return host.StopRequested() ? DoNothing : NoWriteAccess;
    platform::SleepMs(100);
  }
  manifest.RemoveWorkDir();
  manifest.RemoveListed();
  manifest.RunListed();
  platform::WriteWholeFile(kVersionFileName, manifest.version());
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
