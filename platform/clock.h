#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since the system started, wrapping after about 49.7 days.
std::uint32_t TickCount();

// Pauses the calling thread.
void SleepMs(std::uint32_t milliseconds);

}  // namespace platform
