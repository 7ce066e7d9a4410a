#include "platform/clock.h"

#include <windows.h>

#include "platform/pause_count.h"

namespace platform {

std::uint32_t TickCount() { return GetTickCount(); }

void SleepMs(std::uint32_t milliseconds) {
  // A counted pause still yields, so a poll loop paced by pauses does not spin alone.
  Sleep(PauseCountedInstead(milliseconds) ? 0 : milliseconds);
}

}  // namespace platform
