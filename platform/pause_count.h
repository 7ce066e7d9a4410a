#pragma once

#include <cstdint>

namespace platform {

// A seam for benchmarks: while set, SleepMs adds each pause to a total and
// only yields instead of making it, so the work of a run that must make
// thousands of fixed pauses can be timed apart from them. Loops paced by
// pauses then go round more often, so the total says what was asked for,
// not what a real run would wait. Not set in the product.
void CountPausesInstead(bool counting);
std::uint64_t PausesCountedMs();

// True, with the pause added to the total, when SleepMs is not to pause.
bool PauseCountedInstead(std::uint32_t milliseconds);

}  // namespace platform
