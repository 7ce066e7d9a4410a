#include "app/speed_meter.h"

namespace app {

SpeedMeter::SpeedMeter(TickSource ticks) : lastTick(ticks()), ticks_(ticks) {}

void SpeedMeter::Reset(std::int64_t total) {
  lastTick = ticks_();
  totalBytes = total;
  doneBytes = 0;
  windowBytes = 0;
  windowMs = 0;
  bytesPerMs = 0.0;
}

void SpeedMeter::Update(std::uint64_t n) {
  windowBytes += n;
  // Unsigned 32-bit difference: the wrap of the tick counter is harmless.
  windowMs += ticks_() - lastTick;
  lastTick = ticks_();
  if (windowMs < 1000) return;
  bytesPerMs = static_cast<double>(windowBytes) / static_cast<double>(windowMs);
  doneBytes += windowBytes;
  windowBytes = 0;
  windowMs = 0;
}

}  // namespace app
