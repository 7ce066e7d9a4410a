#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/signal.h"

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
  void Ready(std::size_t count);

  // Works on the ready items not yet taken and waits for the helpers.
  void Finish();

  // One helper's loop: takes ready items until told to end, and waits while
  // there are none.
  void RunHelper();

  // The times a helper found nothing to take and went to wait: a helper
  // that spun instead would count thousands while the producer reads.
  std::uint64_t IdlePasses() const { return idlePasses_; }

 private:
  // Takes the next ready item, if any, and works on it.
  bool TakeOne();
  void StopAndJoin();

  std::function<void(std::size_t)> work_;
  std::atomic<std::size_t> ready_{0};
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> finishing_{false};
  std::atomic<bool> stopping_{false};
  // Helpers with nothing to take wait here; the producer wakes one only
  // when one waits, and each helper that leaves wakes the next.
  Signal wake_;
  std::atomic<unsigned> idle_{0};
  std::atomic<std::uint64_t> idlePasses_{0};
  std::vector<std::unique_ptr<TempThread>> helpers_;
};

}  // namespace platform
