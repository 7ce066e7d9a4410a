#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

class TempThread;

// Items [0, count) made one after another by one thread (the producer) and
// worked on, in index order, by up to `helpers` threads of their own while
// the producer goes on; Finish() then has the producer help with the rest
// and returns when every item is done. Leaving without Finish() (an early
// return, an exception) stops the helpers after their current item and
// waits for them. `work` must not throw; it is never called twice for one
// item. When no thread can be started the producer does all the work in
// Finish().
class ParallelItems {
 public:
  ParallelItems(std::function<void(std::size_t)> work, unsigned helpers);
  ~ParallelItems();
  ParallelItems(const ParallelItems&) = delete;
  ParallelItems& operator=(const ParallelItems&) = delete;

  // Items [0, count) are ready: everything they need is written.
  void Ready(std::size_t count) { ready_.store(count, std::memory_order_release); }

  // Works on the ready items not yet taken and waits for the helpers.
  void Finish();

  // One helper's loop: takes ready items until told to end.
  void RunHelper();

 private:
  // Takes the next ready item, if any, and works on it.
  bool TakeOne();
  void StopAndJoin();

  std::function<void(std::size_t)> work_;
  std::atomic<std::size_t> ready_{0};
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> finishing_{false};
  std::atomic<bool> stopping_{false};
  std::vector<std::unique_ptr<TempThread>> helpers_;
};

}  // namespace platform
