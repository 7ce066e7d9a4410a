#pragma once

#include <atomic>
#include <cstdint>

#include "platform/scoped_handle.h"
#include "platform/signal.h"

namespace platform {

// A native thread handle (a Win32 HANDLE or a pthread_t) held as an integer.
struct ThreadTraits {
  using Handle = std::intptr_t;
  static Handle Invalid() { return 0; }
  static void Close(Handle handle);  // Win32: CloseHandle; POSIX: detach
};

// Base of every object whose work runs on a thread of its own. The owner
// starts the thread only when IsIdle() is true, polls it with IsIdle(), asks
// the body to stop through `stopRequested` and waits with Join(). The
// destructor neither waits for nor stops a running thread: owners wait first.
class TempThread {
 public:
  TempThread() = default;
  TempThread(const TempThread&) = delete;
  TempThread& operator=(const TempThread&) = delete;
  virtual ~TempThread();

  // The body of the thread. Must not throw.
  virtual void Execute() = 0;

  // True when no thread runs: none was started, or the last one has ended
  // (it is then reaped: handle closed, `stopRequested` back to 0).
  bool IsIdle();

  // Starts a thread running Execute() on this object; false when it cannot
  // be created (`threadHandle` stays empty).
  bool Start();

  // Waits without a time limit for the running thread, if any, then releases
  // its handle and sets `stopRequested` back to 0.
  void Join();

  // Waits at most `milliseconds` for the running thread to end, so that an
  // owner polling it sees the end at once without waking often.
  void WaitWhileRunning(std::uint32_t milliseconds);

  // 0: run normally; non-zero: the owner asks the body to stop.
  std::atomic<std::int32_t> stopRequested{0};
  ScopedHandle<ThreadTraits> threadHandle;

 private:
  friend struct ThreadEntryAccess;
  // Set by the thread itself as its last act; POSIX threads have no exit
  // code to ask for.
  std::atomic<bool> ended_{false};
  // Raised natively by the thread once `ended_` is set (a Windows thread's
  // own handle is waited on instead).
  Signal endedSignal_;
};

// Processors the process may run on (at least 1).
unsigned ProcessorCount();

}  // namespace platform
