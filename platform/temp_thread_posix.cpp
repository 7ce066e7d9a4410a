/*
 * Runs a TempThread's body on a pthread. POSIX has no exit code to poll, so the thread sets
 * `ended_` and raises `endedSignal_` after Execute returns. IsIdle and WaitWhileRunning read these
 * to tell when the thread can be joined without blocking.
 */
#include "platform/temp_thread.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace platform {

struct ThreadEntryAccess {
  static void* ThreadEntry(void* parameter) {
    auto* thread = static_cast<TempThread*>(parameter);
    if (thread != nullptr) {
      thread->Execute();
      // Set before the raise, so a waiter woken by the signal, and any later IsIdle, sees the end.
      thread->ended_ = true;
      thread->endedSignal_.Raise();
    }
    return nullptr;
  }
};

// An unjoined thread that is given up must still release its resources.
void ThreadTraits::Close(Handle handle) { pthread_detach(static_cast<pthread_t>(handle)); }

TempThread::~TempThread() {
  threadHandle.Reset();
  stopRequested = 0;
}

void TempThread::WaitWhileRunning(std::uint32_t milliseconds) {
  if (threadHandle.IsValid() && !ended_) endedSignal_.Wait(milliseconds);
}

bool TempThread::IsIdle() {
  if (!threadHandle.IsValid()) return true;
  if (!ended_) return false;
  // After setting `ended_` the thread only raises its signal and returns, so this join comes back
  // at once instead of blocking the owner.
  pthread_join(static_cast<pthread_t>(threadHandle.Release()), nullptr);
  stopRequested = 0;
  return true;
}

bool TempThread::Start() {
  // Cleared before the new thread exists, so it cannot wipe out an end that the new thread
  // reports.
  ended_ = false;
  pthread_t thread{};
  if (pthread_create(&thread, nullptr, &ThreadEntryAccess::ThreadEntry, this) != 0) {
    threadHandle.Reset();
    return false;
  }
  threadHandle.Reset(static_cast<ThreadTraits::Handle>(thread));
  return true;
}

void TempThread::Join() {
  if (!threadHandle.IsValid()) return;
  pthread_join(static_cast<pthread_t>(threadHandle.Release()), nullptr);
  stopRequested = 0;
}

unsigned ProcessorCount() {
  // Those the process may run on (taskset), not all the machine has.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<unsigned>(count) : 1u;
}

}  // namespace platform
