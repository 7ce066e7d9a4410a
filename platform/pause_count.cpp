/*
 * Keeps the benchmark switch and running total as atomics, so SleepMs may consult them from any
 * thread.
 */
#include "platform/pause_count.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<bool> counting{false};
std::atomic<std::uint64_t> counted{0};

}  // namespace

void CountPausesInstead(bool on) { counting = on; }

std::uint64_t PausesCountedMs() { return counted; }

bool PauseCountedInstead(std::uint32_t milliseconds) {
  if (!counting) return false;
  counted += milliseconds;
  return true;
}

}  // namespace platform
