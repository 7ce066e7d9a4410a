#pragma once

#include <functional>
#include <string>
#include <vector>

#include "update/engine_owner.h"

namespace update {

// Virus scanners, indexers and backup tools open new and changed files
// without sharing them, usually for a second or two. Whatever is about to be
// moved or replaced is waited for with growing pauses, about ten seconds in
// all, and a bounded number of tries. The pauses are `owner`'s (plain ones
// when it is null).

// Runs `attempt` until it succeeds, pausing between tries; false when the
// last try fails too.
[[nodiscard]] bool RetryWhileHeld(EngineOwner* owner, const std::function<bool()>& attempt);

// A file a commit will move or replace.
struct FileToReplace {
  std::string path;
  bool flush;  // a prepared file: its data goes to the disk before any move
};

// Waits until every file can be moved away or replaced now (a missing one
// can), flushing each prepared file as it is found free. False when one is
// still held after the last pause, when one may not be changed at all, or
// when `owner` asks to stop between tries. Moves nothing.
[[nodiscard]] bool WaitUntilReplaceable(std::vector<FileToReplace> files, EngineOwner* owner);

}  // namespace update
