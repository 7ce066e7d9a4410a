#pragma once

#include <cstdint>
#include <string>

#include "update/engine_owner.h"
#include "update/step_texts.h"

namespace update {

// What ends a run of the update procedure; the starter acts on it once the
// worker has ended.
enum Outcome : std::int32_t {
  LaunchMain = 1,
  DoNothing = 2,
  NoWriteAccess = 3,
  BadUpdateData = 4,
  CorruptUpdateFiles = 5,
  RestartStarter = 6,
};

// Everything the update procedure reports to the run that hosts it, on top
// of the engine's stop flag and progress: the step shown, the start of a
// progress stage, the installed version and the outcome.
class UpdateHost : public EngineOwner {
 public:
  // The step text becomes the text `textId` (update/step_texts.h).
  virtual void SetStep(std::uint32_t textId) = 0;

  // The step text becomes the text `textId`, a space and `detail`.
  virtual void SetStepWithDetail(std::uint32_t textId, const std::string& detail) = 0;

  // Opens a new progress stage expecting `total` bytes.
  virtual void ResetProgress(std::int64_t total) = 0;

  // The installed version as read from the local version file.
  virtual void SetVersionText(const std::string& version) = 0;

  // Leaves the outcome of the run and marks the work finished. Call once,
  // last; the run ends within about a second.
  virtual void SetOutcome(std::int32_t outcome) = 0;
};

}  // namespace update
