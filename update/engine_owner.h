#pragma once

#include <cstdint>

namespace update {

// What the update engine needs of the run that owns it: whether the user has
// asked to stop, and where progress goes. The starter's driver implements
// it; engine tests pass their own.
class EngineOwner {
 public:
  // True once the owner asks the engine to stop; polled, never waited on.
  virtual bool StopRequested() const = 0;

  // Adds `totalIncrement` (negative when an estimate was too high) to the
  // expected bytes of the current stage and counts `doneIncrement` bytes as
  // done; refreshes the progress line and pauses the caller for 100 ms.
  virtual void ReportProgress(std::int32_t totalIncrement, std::uint32_t doneIncrement) = 0;

  virtual ~EngineOwner() = default;
};

}  // namespace update
