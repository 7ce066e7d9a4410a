/*
 * Implements Signal with a mutex, a condition variable and one flag: Raise sets the flag under the
 * lock and wakes one waiter, and each Wait clears the flag it sees, so two raises before a wait
 * let only one wait through.
 */
#include "platform/signal.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

struct Signal::Native {
  std::mutex mutex;
  std::condition_variable changed;
  bool raised = false;
};

Signal::Signal() : native_(new Native) {}
Signal::~Signal() = default;

bool Signal::IsReady() const { return true; }

void Signal::Raise() {
  {
    std::lock_guard<std::mutex> hold(native_->mutex);
    native_->raised = true;
  }
  native_->changed.notify_one();
}

bool Signal::Wait(std::uint32_t milliseconds) {
  std::unique_lock<std::mutex> hold(native_->mutex);
  // The predicate form rechecks the flag, so both a spurious wake-up and a raise that came before
  // the wait are handled; false means the time ran out with the flag still clear.
  if (!native_->changed.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return native_->raised; }))
    return false;
  native_->raised = false;
  return true;
}

void Signal::Wait() {
  std::unique_lock<std::mutex> hold(native_->mutex);
  native_->changed.wait(hold, [this] { return native_->raised; });
  native_->raised = false;
}

}  // namespace platform
