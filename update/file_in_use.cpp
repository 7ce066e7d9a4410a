/*
 * Both waits share one pause table. Each gives up after nine tries and eight growing pauses, which
 * add up to 10,000 ms.
 */
#include "update/file_in_use.h"

#include <cstdint>
#include <iterator>

#include "platform/file_system.h"

namespace update {
namespace {

// The pauses between tries: about ten seconds in all.
constexpr std::uint32_t kPausesMs[] = {100, 200, 400, 800, 1500, 2000, 2500, 2500};

}  // namespace

bool RetryWhileHeld(EngineOwner* owner, const std::function<bool()>& attempt) {
  for (std::size_t tries = 0;; ++tries) {
    if (attempt()) return true;
    // The check comes after the try and before the pause, so no pause follows the last failure.
    if (tries == std::size(kPausesMs)) return false;
    PauseEngine(owner, kPausesMs[tries]);
  }
}

bool WaitUntilReplaceable(std::vector<FileToReplace> files, EngineOwner* owner) {
  for (std::size_t tries = 0;; ++tries) {
    // Files found free are not asked again: each is flushed once.
    std::vector<FileToReplace> held;
    for (FileToReplace& file : files) {
      switch (platform::CheckReplaceable(file.path, file.flush)) {
        case platform::ReplaceCheck::kFree:
          break;
        case platform::ReplaceCheck::kInUse:
          // A held file goes into the next round with its flush flag; free files are dropped from
          // it.
          held.push_back(std::move(file));
          break;
        case platform::ReplaceCheck::kDenied:
          return false;
      }
    }
    if (held.empty()) return true;
    // A stop is checked only while some file is still held, so a round that finds every file free
    // always succeeds.
    if (tries == std::size(kPausesMs) || (owner != nullptr && owner->StopRequested())) return false;
    PauseEngine(owner, kPausesMs[tries]);
    files = std::move(held);
  }
}

}  // namespace update
