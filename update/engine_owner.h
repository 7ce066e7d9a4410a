#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace update {

// What the update engine needs of the run that owns it: whether the user has
// asked to stop, where progress goes, and its pauses. The starter's driver
// implements it; engine tests pass their own.
class EngineOwner {
 public:
  // True once the owner asks the engine to stop; polled, never waited on.
  virtual bool StopRequested() const = 0;

  // Adds `totalIncrement` (negative when an estimate was too high) to the
  // expected bytes of the current stage and counts `doneIncrement` bytes as
  // done; refreshes the progress line and pauses the caller for 100 ms.
  virtual void ReportProgress(std::int32_t totalIncrement, std::uint32_t doneIncrement) = 0;

  // Holds the engine for `milliseconds`: between the tries of a held file,
  // after each prepared or committed file. Every pause of the engine's own
  // comes here, so a run that is timed may count them instead of making them.
  virtual void Pause(std::uint32_t milliseconds) = 0;

  virtual ~EngineOwner() = default;
};

// A pause of the engine: the owner's, or without one (a part of the engine
// run alone) a plain one.
inline void PauseEngine(EngineOwner* owner, std::uint32_t milliseconds) {
  if (owner != nullptr)
    owner->Pause(milliseconds);
  else
    platform::SleepMs(milliseconds);
}

}  // namespace update
