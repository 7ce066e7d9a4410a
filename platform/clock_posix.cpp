/*
 * Gives a monotonic millisecond tick and a sleep that may be replaced by a counted pause.
 */
#include "platform/clock.h"

#include <cerrno>
#include <sched.h>
#include <time.h>

#include "platform/pause_count.h"

namespace platform {

std::uint32_t TickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  // Only the low 32 bits are kept, so the count wraps.
  return static_cast<std::uint32_t>(ms);
}

void SleepMs(std::uint32_t milliseconds) {
  if (PauseCountedInstead(milliseconds)) {
    sched_yield();  // a poll loop paced by pauses does not spin alone
    return;
  }
  timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep writes the unslept remainder back into ts, so a sleep cut short by a signal resumes
  // for only what is left.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
