#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace feed {

// One line on a terminal telling what a long publishing run is doing: the
// time since the start, how many items of the current phase are done, and
// the item at work ("patching lang/de/messages.dat from 1.0.0"). Redrawn in
// place every second and on changes; removed by Stop. Off a terminal it
// writes nothing, so logs and captured output hold only the summary.
// Safe to call from several threads.
class Progress {
 public:
  // Live when standard error is a terminal.
  Progress();
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // A new phase of `total` items, none of them done.
  void Phase(std::size_t total);
  // An item begins; it is shown as the current one.
  void Started(const std::string& what);
  // One more item of the phase is done.
  void Finished();
  // Removes the line for good: before an error message or the summary.
  void Stop();

 private:
  void DrawLocked(bool force);
  void Tick();

  const bool live_;
  const std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  bool drawn_ = false;
  bool phaseShown_ = false;
  std::size_t done_ = 0;
  std::size_t total_ = 0;
  std::string current_;
  std::chrono::steady_clock::time_point lastDraw_;
  std::thread ticker_;
};

}  // namespace feed
