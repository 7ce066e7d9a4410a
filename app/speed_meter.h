#pragma once

#include <cstdint>

namespace app {

// Counts the bytes of one progress stage and measures the transfer speed over
// windows of at least one second.
class SpeedMeter {
 public:
  using TickSource = std::uint32_t (*)();

  // `ticks` reads the millisecond tick counter; tests pass their own.
  explicit SpeedMeter(TickSource ticks);

  // Starts a new stage expecting `total` bytes.
  void Reset(std::int64_t total);

  // Adjusts the expected total; negative when an estimate was too high.
  void AddToTotal(std::int32_t increment) { totalBytes += increment; }

  // Counts `n` more bytes and closes the measuring window once it has lasted
  // 1000 ms or more.
  void Update(std::uint64_t n);

  // Whole bytes per second of the last closed window (0 before the first).
  std::int64_t BytesPerSecond() const { return static_cast<std::int64_t>(bytesPerMs * 1000.0); }

  std::uint64_t CountedBytes() const { return doneBytes + windowBytes; }

  std::uint32_t lastTick;
  std::int64_t totalBytes = 0;
  std::uint64_t doneBytes = 0;
  std::uint64_t windowBytes = 0;
  std::uint32_t windowMs = 0;
  double bytesPerMs = 0.0;

 private:
  TickSource ticks_;
};

}  // namespace app
