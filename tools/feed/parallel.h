#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace feed {

struct Task {
  std::uint64_t memory = 0;  // bytes the task is expected to need while it runs
  std::function<bool(std::string* error)> run;  // false with `error` set on failure
};

// Runs the tasks on up to `threads` threads (the calling one among them),
// starting them in their order. A task starts only when its memory and that
// of the running tasks fit in `memoryBudget`, or when nothing else runs, so
// that a large task waits rather than pushing the machine into swapping.
// After a failure no further task starts. True when every task succeeded;
// otherwise `error` is the error of the first failed task in their order.
bool RunTasks(const std::vector<Task>& tasks, unsigned threads, std::uint64_t memoryBudget, std::string* error);

}  // namespace feed
